// Rasterising the picture's few shapes, and the PNG encoding.
#include "tivel/picture/raster_canvas.h"

#include <png.h>

#include <algorithm>
#include <cmath>

#include "tivel/common/tool_error.h"
#include "tivel/picture/bitmap_font.h"

namespace tivel::tool {

// The cast widens the product to size_t before the multiplication, so the byte count of a large
// picture is not worked out in int. The buffer has to exist before the body runs, because FillRect
// writes into it through Plot.
RasterCanvas::RasterCanvas(int width, int height, Rgb background)
    : Canvas(width, height), pixels_(static_cast<std::size_t>(width) * height * 3) {
  FillRect(0, 0, width, height, background);
}

// The drawing methods set pixels through here, so shapes hanging over an edge are clipped pixel by
// pixel. On a canvas 10 wide, pixel (1, 2) starts at byte (2 * 10 + 1) * 3 = 63.
void RasterCanvas::Plot(int x, int y, Rgb color) {
  if (x < 0 || y < 0 || x >= width() || y >= height()) return;
  uint8_t* pixel = &pixels_[(static_cast<std::size_t>(y) * width() + x) * 3];
  pixel[0] = color.r;
  pixel[1] = color.g;
  pixel[2] = color.b;
}

// Rounds the edges, not the size, so rectangles sharing an edge value meet without gap or overlap:
// x = 0.4, w = 1.2 fills columns 0 and 1, and a neighbour starting at 1.6 begins at column 2.
void RasterCanvas::FillRect(double x, double y, double w, double h, Rgb color) {
  const int x0 = std::max(0, static_cast<int>(std::lround(x)));
  const int y0 = std::max(0, static_cast<int>(std::lround(y)));
  const int x1 = std::min(width(), static_cast<int>(std::lround(x + w)));
  const int y1 = std::min(height(), static_cast<int>(std::lround(y + h)));
  for (int row = y0; row < y1; ++row) {
    for (int column = x0; column < x1; ++column) Plot(column, row, color);
  }
}

void RasterCanvas::Line(double x0, double y0, double x1, double y1, Rgb color, int width,
                        bool dotted) {
  // Bresenham between the pixels that hold the ends, with a square pen.
  int x = static_cast<int>(std::floor(x0)), y = static_cast<int>(std::floor(y0));
  const int xEnd = static_cast<int>(std::floor(x1)), yEnd = static_cast<int>(std::floor(y1));
  const int dx = std::abs(xEnd - x), dy = -std::abs(yEnd - y);
  const int stepX = x < xEnd ? 1 : -1, stepY = y < yEnd ? 1 : -1;
  // A width of 3 covers one pixel either side of the path; a width of 2 covers the path and the
  // next pixel right and down.
  const int offset = (width - 1) / 2;
  int error = dx + dy;
  for (int i = 0;; ++i) {
    // Dots count steps along the path: 0 and 1 draw, 2 and 3 skip, then again.
    if (!dotted || (i / 2) % 2 == 0) {
      for (int py = 0; py < width; ++py) {
        for (int px = 0; px < width; ++px) Plot(x - offset + px, y - offset + py, color);
      }
    }
    if (x == xEnd && y == yEnd) break;
    // Both tests need the value from before either update. With dx = 4, dy = -2, error starts at 2
    // and twice is 4, so both pass and the first step is diagonal.
    const int twice = 2 * error;
    if (twice >= dy) error += dy, x += stepX;
    if (twice <= dx) error += dx, y += stepY;
  }
}

void RasterCanvas::Text(double x, double y, const std::string& text, Rgb color, int scale) {
  const int left = static_cast<int>(std::lround(x));
  const int top = static_cast<int>(std::lround(y));
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int glyphLeft = left + static_cast<int>(i) * kGlyphAdvance * scale;
    for (int row = 0; row < kGlyphHeight; ++row) {
      for (int column = 0; column < kGlyphWidth; ++column) {
        if (!GlyphPixel(text[i], column, row)) continue;
        for (int dy = 0; dy < scale; ++dy) {
          for (int dx = 0; dx < scale; ++dx) {
            Plot(glyphLeft + column * scale + dx, top + row * scale + dy, color);
          }
        }
      }
    }
  }
}

// With radius 4, pixels up to distance 3 are filled and those up to 4.5 take the outline; reach is
// 5, enough to include them.
void RasterCanvas::Disc(double cx, double cy, double radius, Rgb fill, Rgb outline) {
  const int reach = static_cast<int>(std::ceil(radius)) + 1;
  const int centreX = static_cast<int>(std::floor(cx));
  const int centreY = static_cast<int>(std::floor(cy));
  for (int dy = -reach; dy <= reach; ++dy) {
    for (int dx = -reach; dx <= reach; ++dx) {
      const double distance = std::hypot(dx, dy);
      if (distance <= radius - 1.0) {
        Plot(centreX + dx, centreY + dy, fill);
      } else if (distance <= radius + 0.5) {
        Plot(centreX + dx, centreY + dy, outline);
      }
    }
  }
}

std::vector<uint8_t> RasterCanvas::Encode() const {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width());
  image.height = static_cast<png_uint_32>(height());
  image.format = PNG_FORMAT_RGB;
  const png_int_32 stride = width() * 3;
  png_alloc_size_t size = 0;
  // The first call measures, the second writes.
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels_.data(), stride, nullptr)) {
    throw ToolError(std::string("cannot encode the PNG picture: ") + image.message);
  }
  std::vector<uint8_t> bytes(size);
  if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels_.data(), stride, nullptr)) {
    throw ToolError(std::string("cannot encode the PNG picture: ") + image.message);
  }
  // The second call leaves the number of bytes written in size, so the vector is cut to that.
  bytes.resize(size);
  return bytes;
}

}  // namespace tivel::tool
