// What a picture is drawn with. Coordinates are pixels from the top left;
// the PNG canvas rasterises, the SVG canvas keeps shapes and text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tivel::tool {

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

class Canvas {
 public:
  Canvas(int width, int height) : width_(width), height_(height) {}
  virtual ~Canvas() = default;
  int width() const { return width_; }
  int height() const { return height_; }

  virtual void FillRect(double x, double y, double w, double h, Rgb color) = 0;
  virtual void Line(double x0, double y0, double x1, double y1, Rgb color, int width,
                    bool dotted) = 0;
  // Text in the tool's font, its top left corner at (x, y).
  virtual void Text(double x, double y, const std::string& text, Rgb color, int scale) = 0;
  virtual void Disc(double cx, double cy, double radius, Rgb fill, Rgb outline) = 0;
  // The encoded file: PNG or SVG bytes.
  virtual std::vector<uint8_t> Encode() const = 0;

  void StrokeRect(double x, double y, double w, double h, Rgb color, int width, bool dotted) {
    Line(x, y, x + w, y, color, width, dotted);
    Line(x + w, y, x + w, y + h, color, width, dotted);
    Line(x + w, y + h, x, y + h, color, width, dotted);
    Line(x, y + h, x, y, color, width, dotted);
  }

 private:
  int width_, height_;
};

}  // namespace tivel::tool
