// A canvas that writes SVG: rectangles, lines, circles and real text.
#pragma once

#include <string>

#include "tivel/picture/canvas.h"

namespace tivel::tool {

class SvgCanvas final : public Canvas {
 public:
  SvgCanvas(int width, int height, Rgb background);

  void FillRect(double x, double y, double w, double h, Rgb color) override;
  void Line(double x0, double y0, double x1, double y1, Rgb color, int width, bool dotted) override;
  void Text(double x, double y, const std::string& text, Rgb color, int scale) override;
  void Disc(double cx, double cy, double radius, Rgb fill, Rgb outline) override;
  std::vector<uint8_t> Encode() const override;

 private:
  std::string body_;
};

}  // namespace tivel::tool
