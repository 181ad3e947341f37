// SVG elements for the picture's shapes.
#include "tivel/picture/svg_canvas.h"

#include <cstdio>

#include "tivel/picture/bitmap_font.h"

namespace tivel::tool {

namespace {

// Two decimals at most, without trailing zeros: 12.50 becomes 12.5. The point that "%.2f" prints
// stops the stripping, so 100.00 ends as 100 and not 1. A tiny negative such as -0.001 rounds to
// -0, which is turned into 0.
std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  std::string number = text;
  while (number.back() == '0') number.pop_back();
  if (number.back() == '.') number.pop_back();
  return number == "-0" ? "0" : number;
}

std::string Color(Rgb color) {
  // Room for the hash, six digits and the terminator, which holds while each channel fits a byte.
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", color.r, color.g, color.b);
  return text;
}

std::string Escaped(const std::string& text) {
  std::string escaped;
  for (const char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      default:
        // Works byte by byte, so a two-byte UTF-8 character becomes two question marks. Control
        // characters go too, as XML 1.0 forbids most of them.
        escaped += (c >= 32 && c <= 126) ? c : '?';
    }
  }
  return escaped;
}

}  // namespace

// SVG paints in document order, so the background has to be the first element in body_ or it would
// cover earlier shapes.
SvgCanvas::SvgCanvas(int width, int height, Rgb background) : Canvas(width, height) {
  FillRect(0, 0, width, height, background);
}

void SvgCanvas::FillRect(double x, double y, double w, double h, Rgb color) {
  body_ += "<rect x=\"" + Number(x) + "\" y=\"" + Number(y) + "\" width=\"" + Number(w) +
           "\" height=\"" + Number(h) + "\" fill=\"" + Color(color) + "\"/>\n";
}

// The dash pattern of two on, two off corresponds to the dotted steps of RasterCanvas::Line.
void SvgCanvas::Line(double x0, double y0, double x1, double y1, Rgb color, int width,
                     bool dotted) {
  body_ += "<line x1=\"" + Number(x0) + "\" y1=\"" + Number(y0) + "\" x2=\"" + Number(x1) +
           "\" y2=\"" + Number(y1) + "\" stroke=\"" + Color(color) + "\" stroke-width=\"" +
           std::to_string(width) + "\"" + (dotted ? " stroke-dasharray=\"2 2\"" : "") + "/>\n";
}

// The given y is the top of the text, but SVG places text by its baseline, hence the shift down by
// kGlyphBaseline * scale. The textLength attribute makes the viewer's own monospace font fill the
// bitmap font's width.
void SvgCanvas::Text(double x, double y, const std::string& text, Rgb color, int scale) {
  if (text.empty()) return;
  // Sized to the bitmap font's box, so that both pictures lay out alike.
  body_ += "<text x=\"" + Number(x) + "\" y=\"" + Number(y + kGlyphBaseline * scale) +
           "\" font-family=\"monospace\" font-size=\"" + Number(9.5 * scale) + "\" textLength=\"" +
           Number(TextWidth(text, scale)) + "\" lengthAdjust=\"spacingAndGlyphs\" fill=\"" +
           Color(color) + "\">" + Escaped(text) + "</text>\n";
}

// The default stroke is 1 wide and centred on the radius, so radius 4 is outlined from 3.5 to 4.5.
void SvgCanvas::Disc(double cx, double cy, double radius, Rgb fill, Rgb outline) {
  body_ += "<circle cx=\"" + Number(cx) + "\" cy=\"" + Number(cy) + "\" r=\"" + Number(radius) +
           "\" fill=\"" + Color(fill) + "\" stroke=\"" + Color(outline) + "\"/>\n";
}

// Wraps body_ without changing it, so drawing may go on and Encode be called again. The viewBox
// equals the size, making one unit one pixel.
std::vector<uint8_t> SvgCanvas::Encode() const {
  const std::string document =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
      "width=\"" +
      std::to_string(width()) + "\" height=\"" + std::to_string(height()) + "\" viewBox=\"0 0 " +
      std::to_string(width()) + " " + std::to_string(height()) +
      "\" shape-rendering=\"crispEdges\">\n" + body_ + "</svg>\n";
  return std::vector<uint8_t>(document.begin(), document.end());
}

}  // namespace tivel::tool
