// A cairo drawing surface of either format: the same drawing code makes a
// PNG (an image surface, encoded when finished) or an SVG (shapes and
// outlined text).
#pragma once

#include <cairo.h>

#include <cstdint>
#include <vector>

#include "tivel/picture/picture_format.h"

namespace tivel::tool {

class CairoPicture {
 public:
  // Throws ToolError when cairo cannot make the surface.
  CairoPicture(PictureFormat format, int width, int height);
  ~CairoPicture();
  CairoPicture(const CairoPicture&) = delete;
  CairoPicture& operator=(const CairoPicture&) = delete;

  cairo_t* context() const { return context_; }
  // Ends the drawing; the file's bytes. Throws ToolError when drawing or
  // encoding failed.
  std::vector<uint8_t> Finish();

 private:
  PictureFormat format_;
  std::vector<uint8_t> bytes_;  // the SVG surface writes here as it goes
  cairo_surface_t* surface_ = nullptr;
  cairo_t* context_ = nullptr;
};

}  // namespace tivel::tool
