// A 5 x 9 pixel font of our own for the text in PNG pictures (capitals 7
// pixels high, two rows below the baseline for descenders): printable ASCII;
// other bytes draw as '?'. SVG pictures use the same metrics.
#pragma once

#include <string>

namespace tivel::tool {

inline constexpr int kGlyphWidth = 5;
inline constexpr int kGlyphHeight = 9;
inline constexpr int kGlyphBaseline = 7;  // rows above the baseline
inline constexpr int kGlyphAdvance = 6;   // one column between letters

// Whether pixel (column, row) of the glyph for `c` is set.
bool GlyphPixel(char c, int column, int row);

// Width and height in pixels of a line of text drawn `scale` times enlarged.
int TextWidth(const std::string& text, int scale);
inline int TextHeight(int scale) { return kGlyphHeight * scale; }

}  // namespace tivel::tool
