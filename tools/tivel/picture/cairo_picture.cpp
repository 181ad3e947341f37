// Cairo surfaces written to memory.
#include "tivel/picture/cairo_picture.h"

#include <cairo-svg.h>

#include <string>

#include "tivel/common/tool_error.h"

namespace tivel::tool {

namespace {

// Cairo's write callback for both formats. It may be called many times with pieces of the file, so
// it appends; `closure` is the vector to fill.
cairo_status_t AppendBytes(void* closure, const unsigned char* data, unsigned int length) {
  auto* bytes = static_cast<std::vector<uint8_t>*>(closure);
  bytes->insert(bytes->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}

void CheckStatus(cairo_status_t status, const char* doing) {
  if (status != CAIRO_STATUS_SUCCESS) {
    throw ToolError(std::string(doing) + ": " + cairo_status_to_string(status));
  }
}

}  // namespace

// Only the two spellings count: map.SVG is an SVG, while map.Svg and a path without an extension
// become PNG.
PictureFormat FormatForPath(const std::string& path) {
  const bool svg = path.size() >= 4 && (path.compare(path.size() - 4, 4, ".svg") == 0 ||
                                        path.compare(path.size() - 4, 4, ".SVG") == 0);
  return svg ? PictureFormat::kSvg : PictureFormat::kPng;
}

CairoPicture::CairoPicture(PictureFormat format, int width, int height) : format_(format) {
  if (format == PictureFormat::kSvg) {
    // The surface keeps the address of bytes_ and writes there until it is finished, so the object
    // must stay where it is; copying is deleted.
    surface_ = cairo_svg_surface_create_for_stream(AppendBytes, &bytes_, width, height);
    // Sizes in pixels, as the PNG of the same request has them.
    cairo_svg_surface_set_document_unit(surface_, CAIRO_SVG_UNIT_PX);
  } else {
    surface_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  }
  context_ = cairo_create(surface_);
  // Text measures the same on either surface, so that both get one layout.
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_set_font_options(context_, options);
  cairo_font_options_destroy(options);
  // A context made on a failed surface carries that surface's error, so this one check covers
  // both. The destructor does not run when a constructor throws, hence the release by hand.
  const cairo_status_t status = cairo_status(context_);
  if (status != CAIRO_STATUS_SUCCESS) {
    cairo_destroy(context_);
    cairo_surface_destroy(surface_);
    CheckStatus(status, "drawing the picture");
  }
}

CairoPicture::~CairoPicture() {
  cairo_destroy(context_);
  cairo_surface_destroy(surface_);
}

std::vector<uint8_t> CairoPicture::Finish() {
  // Cairo's errors stick to the context, so one check here covers all the drawing calls before it.
  CheckStatus(cairo_status(context_), "drawing the picture");
  if (format_ == PictureFormat::kSvg) {
    // Finishing writes the rest of the document; bytes_ is complete only afterwards, and nothing
    // more can be drawn.
    cairo_surface_finish(surface_);
    CheckStatus(cairo_surface_status(surface_), "writing the SVG");
  } else {
    cairo_surface_flush(surface_);
    CheckStatus(cairo_surface_write_to_png_stream(surface_, AppendBytes, &bytes_),
                "writing the PNG");
  }
  // A member is not moved implicitly on return. The move leaves bytes_ without the file, so call
  // this once.
  return std::move(bytes_);
}

}  // namespace tivel::tool
