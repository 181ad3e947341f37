// A canvas of RGB pixels, written as PNG with libpng.
#pragma once

#include "tivel/picture/canvas.h"

namespace tivel::tool {

class RasterCanvas final : public Canvas {
 public:
  RasterCanvas(int width, int height, Rgb background);

  void FillRect(double x, double y, double w, double h, Rgb color) override;
  void Line(double x0, double y0, double x1, double y1, Rgb color, int width, bool dotted) override;
  void Text(double x, double y, const std::string& text, Rgb color, int scale) override;
  void Disc(double cx, double cy, double radius, Rgb fill, Rgb outline) override;
  std::vector<uint8_t> Encode() const override;

 private:
  void Plot(int x, int y, Rgb color);
  std::vector<uint8_t> pixels_;  // rows from the top, three bytes a pixel
};

}  // namespace tivel::tool
