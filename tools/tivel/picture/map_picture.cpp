// Layout and drawing of the map picture, one drawing code for PNG and SVG.
#include "tivel/picture/map_picture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "manager/manager_state.h"
#include "tivel/common/tool_error.h"
#include "tivel/inspect/room_locator.h"
#include "tivel/picture/axis_ticks.h"
#include "tivel/picture/cairo_picture.h"
#include "tivel/picture/palette.h"
#include "tivel/picture/room_shapes.h"

namespace tivel::tool {

namespace {

// Beyond this many rooms in view, a name that does not fit in its room is
// dropped rather than drawn beside it with a leader; beyond this many
// sources, sources are small dots without names.
constexpr std::size_t kCrowdedRooms = 24;
// The limits themselves are not crowded: 40 sources still get names and 41 do not, and 24 named
// rooms still get leaders.
constexpr std::size_t kCrowdedSources = 40;
// Indexed by the view number in DrawMap, which draws rooms for 0 and picks occlusion for 2; the
// order must match.
constexpr const char* kViewTitles[3] = {"rooms", "obstruction level", "occlusion level"};

// A position in picture pixels, y downwards; positions on the slice itself are SlicePoint2.
struct Point {
  double x = 0, y = 0;
};

void SetColour(cairo_t* cr, Rgb colour) {
  cairo_set_source_rgb(cr, colour.r / 255.0, colour.g / 255.0, colour.b / 255.0);
}

// The new path matters: cairo_arc would otherwise join a leftover current point to the circle with
// a line. The fill keeps the path so that the outline can follow it, reaching half a pixel beyond
// `radius`.
void Disc(cairo_t* cr, Point centre, double radius, Rgb fill, Rgb outline) {
  cairo_new_path(cr);
  cairo_arc(cr, centre.x, centre.y, radius, 0, 2 * std::numbers::pi);
  SetColour(cr, fill);
  cairo_fill_preserve(cr);
  SetColour(cr, outline);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
}

void Segment(cairo_t* cr, Point from, Point to, Rgb colour, double width) {
  cairo_new_path(cr);
  cairo_move_to(cr, from.x, from.y);
  cairo_line_to(cr, to.x, to.y);
  SetColour(cr, colour);
  cairo_set_line_width(cr, width);
  cairo_stroke(cr);
}

// A box's outline on whole pixels, so that its lines come out crisp and in
// their own colour: a line of odd width runs along pixel centres.
void StrokeBox(cairo_t* cr, const PictureBox& box, Rgb colour, double width, bool dashed) {
  // A line of width 1 at 10.3 moves to 10.5 and covers pixel 10 exactly; one of width 2 moves to
  // 10 and covers pixels 9 and 10. Each edge is rounded by itself, so boxes that share an edge
  // still meet.
  const double offset = static_cast<int>(width) % 2 == 1 ? 0.5 : 0.0;
  const double left = std::round(box.x) + offset, top = std::round(box.y) + offset;
  const double right = std::round(box.x + box.width) + offset;
  const double bottom = std::round(box.y + box.height) + offset;
  cairo_new_path(cr);
  cairo_rectangle(cr, left, top, right - left, bottom - top);
  SetColour(cr, colour);
  cairo_set_line_width(cr, width);
  const double dash[] = {3, 3};
  cairo_set_dash(cr, dash, dashed ? 2 : 0, 0);
  cairo_stroke(cr);
  // The dash pattern is state of the context; without this reset, later segments and discs would
  // come out dashed.
  cairo_set_dash(cr, nullptr, 0, 0);
}

// Text in the picture's one face, measured and drawn by its top left corner.
class TextStyle {
 public:
  // The font must be selected before its extents are read; they are read once and give each line
  // of this style the same height, whatever its letters.
  TextStyle(cairo_t* cr, double size) : cr_(cr), size_(size) {
    Select();
    cairo_font_extents(cr_, &font_);
  }
  double height() const { return font_.ascent + font_.descent; }
  double Width(const std::string& text) const {
    // The picture's text and title styles share one context, which holds a single current font, so
    // each use selects its own again.
    Select();
    cairo_text_extents_t extents;
    cairo_text_extents(cr_, text.c_str(), &extents);
    // The advance, not the inked width, so that side bearings and trailing spaces count towards
    // the space a text takes.
    return extents.x_advance;
  }
  PictureBox Box(const std::string& text, double left, double top) const {
    return {left, top, Width(text), height()};
  }
  void Draw(const std::string& text, double left, double top, Rgb colour) const {
    Select();
    SetColour(cr_, colour);
    // Cairo places text by its baseline; adding the ascent lets callers think in top left corners.
    cairo_move_to(cr_, left, top + font_.ascent);
    cairo_show_text(cr_, text.c_str());
    // Showing text leaves a current point behind, which a later path could start from.
    cairo_new_path(cr_);
  }

 private:
  void Select() const {
    cairo_select_font_face(cr_, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr_, size_);
  }

  cairo_t* cr_;
  double size_;
  cairo_font_extents_t font_;
};

// Sizes of the layout's parts, from the picture's width.
struct Metrics {
  explicit Metrics(int width)
      : text(width >= 900 ? 13 : 10),
        title(text + 3),
        line(std::ceil(text * 1.35)),
        margin(width >= 900 ? 12 : 8),
        tick(4) {}
  double text, title, line, margin, tick;
  // Room for the picture's title and then each view's own title, which DrawMap draws at line + 2
  // above its panel. With the large sizes: 12 + 22 + 6 + 18 + 2 = 60.
  double PanelTop() const { return margin + std::ceil(title * 1.35) + 6 + line + 2; }
  double AxisBand() const { return tick + line + 4; }  // below each view
  // 1 with the large text, about 0.77 with the small.
  double Scale() const { return text / 13; }           // of the symbols
};

// The symbols the legend explains, in its order.
enum class Key {
  kListener,
  kSource,
  kSourceOffSlice,
  kWalk,
  kStaticBox,
  kObstacle,
  kBoxOffSlice,
  kScaleBar
};

std::vector<Key> LegendKeys(bool hasPath) {
  std::vector<Key> keys = {Key::kListener, Key::kSource,      Key::kSourceOffSlice, Key::kStaticBox,
                           Key::kObstacle, Key::kBoxOffSlice, Key::kScaleBar};
  // Index 3 is just after the two source keys, which keeps the enum's order. The legend then has
  // eight keys instead of seven.
  if (hasPath) keys.insert(keys.begin() + 3, Key::kWalk);
  return keys;
}

const char* KeyText(Key key) {
  switch (key) {
    case Key::kListener:
      return "listener";
    case Key::kSource:
      return "placed source";
    case Key::kSourceOffSlice:
      return "source off the slice";
    case Key::kWalk:
      return "listener's walk";
    case Key::kStaticBox:
      return "static box";
    case Key::kObstacle:
      return "client obstacle";
    case Key::kBoxOffSlice:
      return "box off the slice";
    case Key::kScaleBar:
      return "0000 units";  // its widest text, for the layout
  }
  // Reached only by a value outside the enum, as each key returns above.
  return "";
}

// Where the legend's parts go, relative to its top left: the colour bar with
// its values, the keys beside it in two rows when they fit there and in
// rows below it otherwise, and a line of notes at the bottom.
struct LegendPlan {
  double barTop = 0, barWidth = 0, valuesTop = 0;
  double keyWidth = 0;
  std::vector<std::pair<Key, Point>> keys;  // top left of each key
  double notesTop = 0, height = 0;
};

// Positions are relative to the legend's corner, so the plan can be made before the legend's place
// is known. DrawMap and LayOut must pass the same width, or the height reserved would differ from
// the height used.
LegendPlan PlanLegend(double width, bool hasPath, const TextStyle& text, const Metrics& m) {
  LegendPlan plan;
  // Leaves the first line to the caption that DrawLegend writes above the bar.
  plan.barTop = m.line + 6;
  // 40% of the width, until the cap takes over at a width of 1200.
  plan.barWidth = std::min(width * 0.4, 480.0);
  plan.valuesTop = plan.barTop + m.line + m.tick + 1;
  const std::vector<Key> keys = LegendKeys(hasPath);
  const double symbol = 16 * m.Scale();
  for (const Key key : keys) {
    const double extra = key == Key::kScaleBar ? 60 * m.Scale() : 0;
    // All keys get the width of the widest, so they line up in columns; the scale bar's key asks
    // for extra space to hold the bar itself.
    plan.keyWidth = std::max(plan.keyWidth, symbol + text.Width(KeyText(key)) + extra + 12);
  }
  const double keysLeft = plan.barWidth + 24 * m.Scale();
  // Rounded up, so seven keys split into four and three and eight into four and four: two rows at
  // most.
  const std::size_t perRow = (keys.size() + 1) / 2;
  // The distance from the bar to its values, so the second row of keys beside the bar stands level
  // with those values.
  const double rowStep = plan.valuesTop - plan.barTop;
  double bottom = plan.valuesTop + m.line;
  // When the keys fit here, their second row ends where the bar's values end, so `bottom` needs no
  // change.
  if ((width - keysLeft) / perRow >= plan.keyWidth) {
    const double column = (width - keysLeft) / perRow;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      plan.keys.push_back(
          {keys[i], {keysLeft + (i % perRow) * column, plan.barTop + (i / perRow) * rowStep}});
    }
  } else {
    // At least one column, even when a key is wider than the legend; zero would break the division
    // and the remainders below.
    const auto columns = std::max<std::size_t>(1, static_cast<std::size_t>(width / plan.keyWidth));
    const double column = width / columns;
    const double top = bottom + 6;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      const Point at{(i % columns) * column, top + (i / columns) * rowStep};
      plan.keys.push_back({keys[i], at});
      // Keys run row by row, so the last one leaves the bottom of the lowest row.
      bottom = at.y + m.line;
    }
  }
  plan.notesTop = bottom + 6;
  plan.height = plan.notesTop + m.line;
  return plan;
}

struct Layout {
  PictureBox title;
  PictureBox panels[3];
  PictureBox legend;
  LegendPlan legendPlan;
  double uStep = 1, vStep = 1;  // between ticks, in slice units
};

// The widest label of the v axis at a tick step.
double VLabelWidth(const TextStyle& text, const SliceRegion& region, double step) {
  // Stays 0 when no tick falls within the region.
  double widest = 0;
  for (const double v : Ticks(region.minV, region.maxV, step)) {
    widest = std::max(widest, text.Width(TickLabel(v, step)));
  }
  return widest;
}

// The panels' common size: as large as the space allows at the slice's
// proportions, in whole pixels.
Layout LayOut(int width, int height, const SliceRegion& region, bool hasPath, const TextStyle& text,
              const Metrics& m) {
  Layout layout;
  layout.title = {m.margin, m.margin, width - 2 * m.margin, std::ceil(m.title * 1.35)};
  const double panelTop = m.PanelTop();
  layout.legendPlan = PlanLegend(width - 2 * m.margin, hasPath, text, m);
  const double legendHeight = layout.legendPlan.height;
  // The legend hangs from the bottom edge and the title from the top; the panels share what is
  // left between them.
  layout.legend = {m.margin, height - m.margin - legendHeight, width - 2 * m.margin, legendHeight};
  const double spanU = region.maxU - region.minU, spanV = region.maxV - region.minV;
  const double availableHeight = layout.legend.y - m.AxisBand() - 4 - panelTop;
  // The v labels' band depends on the tick step, which depends on the
  // panels' size: settle it in two rounds.
  double band = text.Width("-000.0") + m.tick + 4;
  double panelWidth = 0, panelHeight = 0;
  for (int round = 0; round < 2; ++round) {
    // Takes off the outer margins, the band for the v labels and the two gaps between panels, and
    // splits the rest in three.
    panelWidth = (width - 2 * m.margin - band - 2 * m.margin) / 3;
    // Width decides first. If the resulting height does not fit, height decides instead: a square
    // slice with 400 pixels of width but 300 of height gives panels of 300 by 300. Either way both
    // axes share one scale.
    panelHeight = panelWidth / spanU * spanV;
    if (panelHeight > availableHeight) {
      panelHeight = availableHeight;
      panelWidth = availableHeight / spanV * spanU;
    }
    const double pixelsPerUnit = panelHeight / spanV;
    // Ticks stand at least two and a half lines apart. With a line of 18 and 10 pixels per unit,
    // 45 pixels are 4.5 units, which rounds up to a step of 5.
    layout.vStep = RoundStepAtLeast(2.5 * m.line / pixelsPerUnit);
    // The first round's band sizes the panels of the second; the second round's band only serves
    // to centre them below.
    band = VLabelWidth(text, region, layout.vStep) + m.tick + 4;
  }
  // Whole pixels, because the levels are sampled once per pixel, and at least one, because the
  // coordinate mapping divides by the size.
  panelWidth = std::max(1.0, std::floor(panelWidth));
  panelHeight = std::max(1.0, std::floor(panelHeight));
  // The u labels stand side by side, so their spacing follows the text size: 58.5 pixels for size
  // 13, which at 10 pixels per unit is 5.85 units and gives a step of 10.
  layout.uStep = RoundStepAtLeast(4.5 * m.text / (panelWidth / spanU));
  // Centres the row of panels in the space right of the label band. With a width of 1200, a band
  // of 50, panels of 300 and margins of 12, the row takes 924 and starts at 50 + 226 / 2 = 163.
  const double left = std::floor(band + (width - band - (3 * panelWidth + 2 * m.margin)) / 2);
  for (int i = 0; i < 3; ++i) {
    layout.panels[i] = {left + i * (panelWidth + m.margin), panelTop, panelWidth, panelHeight};
  }
  return layout;
}

// The height at which the panels fill the width, within reason.
int FittedHeight(int width, const SliceRegion& region, double legendHeight, const Metrics& m) {
  // Two margins outside and two between the panels; the remaining two stand in for the v labels'
  // band, which is not known yet. A width of 1200 gives (1200 - 72) / 3 = 376.
  const double panelWidth = (width - 6 * m.margin) / 3;
  // The proportions are clamped so that a long, thin slice does not make an extreme picture: 10
  // units wide and 100 high would ask for 3760 pixels at a panel width of 376, but gets 564.
  const double panelHeight =
      std::clamp(panelWidth / (region.maxU - region.minU) * (region.maxV - region.minV),
                 0.3 * panelWidth, 1.5 * panelWidth);
  // The same parts that LayOut takes off the height again; a change to one sum must be made in the
  // other.
  const double height = m.PanelTop() + panelHeight + m.AxisBand() + 4 + legendHeight + m.margin;
  return std::max(kMinimumPictureHeight, static_cast<int>(std::ceil(height)));
}

// The slice's facts that every view draws.
struct Scene {
  // References only: the request, the region and the shapes must outlive the scene and each
  // painter that uses it.
  const MapRequest& request;
  const SliceRegion& region;
  const std::vector<RoomShape>& shapes;
};

// One view's mapping from slice coordinates to pixels, and its drawing.
class ViewPainter {
 public:
  ViewPainter(cairo_t* cr, const PictureBox& panel, const Scene& scene)
      : cr_(cr), panel_(panel), scene_(scene) {}

  double X(double u) const {
    const SliceRegion& r = scene_.region;
    return panel_.x + (u - r.minU) / (r.maxU - r.minU) * panel_.width;
  }
  double Y(double v) const {
    const SliceRegion& r = scene_.region;
    // v grows upwards while pixels grow downwards, so maxV is at the panel's top. For v from 0 to
    // 10 in a panel at y = 60 that is 200 high, 10 maps to 60, 7.5 to 110 and 0 to 260.
    return panel_.y + (r.maxV - v) / (r.maxV - r.minV) * panel_.height;
  }
  // Drops the coordinate across the slice, so points off the slice are projected onto it; callers
  // decide how to show them.
  Point At(const Vector3& p) const {
    return {X(Coordinate(p, UAxis(scene_.request.plane))),
            Y(Coordinate(p, VAxis(scene_.request.plane)))};
  }
  Point At(const SlicePoint2& p) const { return {X(p.u), Y(p.v)}; }
  // The inverse of X and Y, used to ask whether a pixel position lies in a room's shape.
  SlicePoint2 SliceAt(Point p) const {
    const SliceRegion& r = scene_.region;
    return {r.minU + (p.x - panel_.x) / panel_.width * (r.maxU - r.minU),
            r.maxV - (p.y - panel_.y) / panel_.height * (r.maxV - r.minV)};
  }
  bool Shows(Point p) const {
    return p.x >= panel_.x && p.x <= panel_.x + panel_.width && p.y >= panel_.y &&
           p.y <= panel_.y + panel_.height;
  }

  // Saves the context's whole state, so each call needs its Unclip; that also brings back the
  // colour and line width from before.
  void ClipToPanel() {
    cairo_save(cr_);
    cairo_rectangle(cr_, panel_.x, panel_.y, panel_.width, panel_.height);
    cairo_clip(cr_);
  }
  void Unclip() { cairo_restore(cr_); }

  void ShapePath(const RoomShape& shape) {
    cairo_new_path(cr_);
    for (const Outline& outline : shape.outlines) {
      // Reads the first point unchecked, so an outline must have at least one.
      cairo_move_to(cr_, X(outline[0].u), Y(outline[0].v));
      for (std::size_t i = 1; i < outline.size(); ++i) {
        cairo_line_to(cr_, X(outline[i].u), Y(outline[i].v));
      }
      cairo_close_path(cr_);
    }
  }

  // Each room's shape in its colour: one path per room.
  void RoomFills() {
    // Painted first, so whatever no room covers keeps the colour for outside. Shapes with a
    // negative room are skipped for the same result.
    SetColour(cr_, kOutside);
    cairo_rectangle(cr_, panel_.x, panel_.y, panel_.width, panel_.height);
    cairo_fill(cr_);
    for (const RoomShape& shape : scene_.shapes) {
      if (shape.room < 0) continue;
      ShapePath(shape);
      // Under the winding rule a hole stays open only if its outline runs opposite to the one
      // around it; outlines that overlap in the same direction fill as one.
      cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
      SetColour(cr_, RoomColour(shape.room));
      cairo_fill(cr_);
    }
  }

  // The sampled levels, one sample per pixel, drawn as an image.
  void Levels(const SliceMap& map, int32_t scaleBottom, bool occlusion) {
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, map.columns, map.rows);
    // Cairo asks for a flush before its pixels are touched directly and for
    // cairo_surface_mark_dirty afterwards; without them it may work from stale contents.
    cairo_surface_flush(image);
    unsigned char* data = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    if (data != nullptr) {
      for (int row = 0; row < map.rows; ++row) {
        // Rows start `stride` bytes apart, which can be more than four bytes per column, so the
        // step is made in bytes before the cast to pixels.
        auto* pixels =
            reinterpret_cast<uint32_t*>(data + static_cast<std::ptrdiff_t>(row) * stride);
        for (int column = 0; column < map.columns; ++column) {
          const SliceCell& cell = map.at(column, row);
          const int32_t level = occlusion ? cell.occlusionLevel : cell.obstructionLevel;
          // Level and bottom are both negative, so the ratio runs from 0 for no attenuation to 1
          // at the bottom: -3000 on a scale to -10000 gives 0.3. DrawMap keeps the bottom at -1 or
          // lower, which rules out a division by zero.
          const Rgb c = HeatColour(static_cast<double>(level) / scaleBottom);
          // RGB24 holds each pixel as a 32-bit number with the top byte unused: red 255, green
          // 128, blue 0 becomes 0xFF8000.
          pixels[column] = (uint32_t{c.r} << 16) | (uint32_t{c.g} << 8) | c.b;
        }
      }
    }
    cairo_surface_mark_dirty(image);
    cairo_save(cr_);
    cairo_translate(cr_, panel_.x, panel_.y);
    // The map is sampled at the panel's pixel size, so this scale is 1 in DrawMap; any other map
    // would be stretched to fill the panel.
    cairo_scale(cr_, panel_.width / map.columns, panel_.height / map.rows);
    cairo_set_source_surface(cr_, image, 0, 0);
    // Keeps cells as flat squares when the picture is enlarged, instead of blending neighbouring
    // levels.
    cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_NEAREST);
    cairo_paint(cr_);
    cairo_restore(cr_);
    cairo_surface_destroy(image);
  }

  // Kept apart from the fills because the two level views need the outlines over their sampled
  // image.
  void RoomOutlines() {
    for (const RoomShape& shape : scene_.shapes) {
      if (shape.room < 0) continue;
      ShapePath(shape);
      SetColour(cr_, kBoundary);
      cairo_set_line_width(cr_, 1);
      cairo_stroke(cr_);
    }
  }

  PictureBox BoxOnView(const ObstacleBox& box) const {
    const Point low = At(box.minCorner), high = At(box.maxCorner);
    // The v axis is flipped, so the box's lower corner lands at the bottom of the picture; taking
    // the minimum and the absolute size restores a top left corner.
    return {std::min(low.x, high.x), std::min(low.y, high.y), std::abs(high.x - low.x),
            std::abs(high.y - low.y)};
  }

  // Both ends count, so a slice that just touches a face cuts the box. Relies on minCorner being
  // the lower one on the slice's axis.
  static bool Cut(const ObstacleBox& box, const SlicePlane& plane) {
    return Coordinate(box.minCorner, plane.axis) <= plane.value &&
           plane.value <= Coordinate(box.maxCorner, plane.axis);
  }

  void Box(const ObstacleBox& box, Rgb colour) {
    const bool cut = Cut(box, scene_.request.plane);
    // Off the slice the given colour is ignored: static boxes and obstacles alike become thin,
    // dashed and grey.
    StrokeBox(cr_, BoxOnView(box), cut ? colour : kOffSlice, cut ? 2 : 1, !cut);
  }

  void Path(const std::vector<Vector3>& path, double scale) {
    // Starts at the second point, so an empty path draws nothing and a single point draws only its
    // dot. The dots come after the lines and cover their joints.
    for (std::size_t i = 1; i < path.size(); ++i) {
      Segment(cr_, At(path[i - 1]), At(path[i]), kPath, 1.5 * scale);
    }
    for (const Vector3& point : path) Disc(cr_, At(point), 2.5 * scale, kPath, kPath);
  }

  void Listener(const Vector3& listener, double scale) {
    Disc(cr_, At(listener), 5 * scale, kBackground, kInk);
    Disc(cr_, At(listener), 1.5 * scale, kInk, kInk);
  }

  // Must be drawn after Unclip: on whole-pixel panels the right and bottom lines fall on the
  // pixels just outside the panel, where the clip would swallow them.
  void Frame() { StrokeBox(cr_, panel_, kSoftInk, 1, false); }

  // Tick marks and their values below the view (u) and, when asked, to its
  // left (v); a value that would run into the one before it is left out.
  void Axes(const Layout& layout, const TextStyle& text, const Metrics& m, bool withV) {
    const SlicePlane& plane = scene_.request.plane;
    const std::string uName(1, "xyz"[UAxis(plane)]), vName(1, "xyz"[VAxis(plane)]);
    const double bottom = panel_.y + panel_.height;
    // The axis's name at the end of its values.
    const PictureBox uNameBox =
        text.Box(uName, panel_.x + panel_.width - text.Width(uName), bottom + m.tick + 2);
    text.Draw(uName, uNameBox.x, uNameBox.y, kInk);
    // The axis's name is entered first, so a value near the end of the axis gives way to it.
    std::vector<PictureBox> drawn{uNameBox};
    for (const double u : Ticks(scene_.region.minU, scene_.region.maxU, layout.uStep)) {
      const double x = X(u);
      // The mark is drawn before the label is tested, so a tick whose value is left out still
      // shows.
      Segment(cr_, {x, bottom}, {x, bottom + m.tick}, kSoftInk, 1);
      const std::string label = TickLabel(u, layout.uStep);
      PictureBox box = text.Box(label, x - text.Width(label) / 2, bottom + m.tick + 2);
      // Moves a label at the left edge to the right, so that it takes up no more than half of the
      // gap to the neighbouring panel.
      box.x = std::max(box.x, panel_.x - m.margin / 2);
      if (!Clear(box, drawn, 6)) continue;
      text.Draw(label, box.x, box.y, kSoftInk);
      drawn.push_back(box);
    }
    // The three views show the same region at the same height, so DrawMap asks for the v values
    // only at the first.
    if (!withV) return;
    const PictureBox vNameBox =
        text.Box(vName, panel_.x - m.tick - 3 - text.Width(vName), panel_.y);
    text.Draw(vName, vNameBox.x, vNameBox.y, kInk);
    // Starts the list afresh, as the v labels only have to keep clear of each other.
    drawn = {vNameBox};
    for (const double v : Ticks(scene_.region.minV, scene_.region.maxV, layout.vStep)) {
      const double y = Y(v);
      Segment(cr_, {panel_.x - m.tick, y}, {panel_.x, y}, kSoftInk, 1);
      const std::string label = TickLabel(v, layout.vStep);
      const PictureBox box =
          text.Box(label, panel_.x - m.tick - 3 - text.Width(label), y - text.height() / 2);
      if (!Clear(box, drawn, 2)) continue;
      text.Draw(label, box.x, box.y, kSoftInk);
      drawn.push_back(box);
    }
  }

 private:
  static bool Clear(const PictureBox& box, const std::vector<PictureBox>& drawn, double gap) {
    // Padding one box is enough to demand the gap between the two. With a gap of 6, labels 4
    // pixels apart collide and labels exactly 6 apart pass, since boxes that touch do not overlap.
    const PictureBox padded{box.x - gap, box.y - gap, box.width + 2 * gap, box.height + 2 * gap};
    return std::none_of(drawn.begin(), drawn.end(),
                        [&](const PictureBox& other) { return padded.Overlaps(other); });
  }

  cairo_t* cr_;
  const PictureBox& panel_;
  const Scene& scene_;
};

// A source as the rooms view shows it.
struct SourceMark {
  Point at;
  std::string name;
  bool onSlice = true;
};

// A name to place: its text, its colour, what it names, and its places.
struct PendingLabel {
  std::string text;
  Rgb colour;
  // The point a leader starts from: the source's centre, or the room's innermost point.
  Point anchor;
  LabelRequest request;
};

// Places around `anchor` for a box of `width` x `height`, the nearest
// first: beside, above and below at `distance`, then the diagonals.
std::vector<PictureBox> BoxesAround(Point anchor, double width, double height, double distance) {
  // The distance runs from the anchor to the near edge of the box. For the anchor (100, 50), a box
  // of 40 by 10 and a distance of 8, the place to the right starts at (108, 45), the one to the
  // left at (52, 45) and the one above at (80, 32).
  const double left = anchor.x - width / 2, top = anchor.y - height / 2;
  return {{anchor.x + distance, top, width, height},
          {anchor.x - distance - width, top, width, height},
          {left, anchor.y - distance - height, width, height},
          {left, anchor.y + distance, width, height},
          {anchor.x + distance, anchor.y - distance - height, width, height},
          {anchor.x - distance - width, anchor.y - distance - height, width, height},
          {anchor.x + distance, anchor.y + distance, width, height},
          {anchor.x - distance - width, anchor.y + distance, width, height}};
}

// Collects all labels first and places them together in Draw. The order of the Add calls is the
// priority, and DrawMap adds the sources before the rooms.
class RoomsLabeller {
 public:
  RoomsLabeller(const ViewPainter& view, const TextStyle& text) : view_(view), text_(text) {}

  void AddSource(const SourceMark& source, double radius) {
    const double width = text_.Width(source.name), height = text_.height();
    PendingLabel label{source.name, source.onSlice ? kSource : kOffSlice, source.at, {}};
    // Close enough to read as the source's own without a leader, then
    // farther off with one.
    for (const double gap : {3.0, 3 + height / 2, 3 + height}) {
      // Three rings of eight places each. At a text height of 16 the gaps are 3, 11 and 19 pixels;
      // the two rings with leaders lie at 48 and 80. The source's radius is added so that the gap
      // starts at the edge of its disc.
      for (const PictureBox& box : BoxesAround(source.at, width, height, radius + gap)) {
        label.request.candidates.push_back({box, false});
      }
    }
    for (const double gap : {3 * height, 5 * height}) {
      for (const PictureBox& box : BoxesAround(source.at, width, height, radius + gap)) {
        label.request.candidates.push_back({box, true});
      }
    }
    labels_.push_back(std::move(label));
  }

  // A room's name: inside the room, near its most inner point first and
  // then wherever the room is widest; beside it with a leader when the room
  // has no space for it and is not one of many.
  void AddRoom(const RoomShape& shape, const std::string& name, bool withLeaders) {
    const double width = text_.Width(name), height = text_.height();
    const std::vector<Point> inner = InnerPoints(shape);
    // A shape that holds none of the grid's points gets no label at all, so it is not listed among
    // the unplaced ones either.
    if (inner.empty()) return;
    const Point anchor = inner.front();
    PendingLabel label{name, kInk, anchor, {}};
    // Centred on the innermost point first, then shifted a little around it, so that a mark in the
    // middle need not cost the room its name.
    std::vector<PictureBox> inside{{anchor.x - width / 2, anchor.y - height / 2, width, height}};
    for (const double distance : {height * 0.6, height * 1.2}) {
      for (const PictureBox& box : BoxesAround(anchor, width, height, distance)) {
        inside.push_back(box);
      }
    }
    // The widest few places are enough: the rest lie close to them.
    constexpr std::size_t kInnerPlaces = 24;
    // Starts at 1 because the first inner point is the anchor, already tried above; at most 23
    // more follow.
    for (std::size_t i = 1; i < std::min(inner.size(), kInnerPlaces); ++i) {
      inside.push_back({inner[i].x - width / 2, inner[i].y - height / 2, width, height});
    }
    for (const PictureBox& box : inside) {
      // Only boxes wholly in the room go without a leader; elsewhere the name would read as that
      // of a neighbouring room.
      if (InRoom(shape, box)) label.request.candidates.push_back({box, false});
    }
    if (withLeaders) {
      for (const double distance : {3 * height, 5 * height}) {
        for (const PictureBox& box : BoxesAround(anchor, width, height, distance)) {
          // The opposite test: a place inside the room needs no line to it.
          if (!InRoom(shape, box)) label.request.candidates.push_back({box, true});
        }
      }
    }
    // Added even when no candidate was found, so that Draw reports the name as unplaced.
    labels_.push_back(std::move(label));
  }

  // Places and draws the labels in the order added.
  void Draw(cairo_t* cr, const std::vector<PictureBox>& marks, const PictureBox& bounds,
            MapPicture& picture) {
    std::vector<LabelRequest> requests;
    for (const PendingLabel& label : labels_) requests.push_back(label.request);
    // The requests are copied in the order of labels_, so chosen[i] belongs to labels_[i].
    const std::vector<std::optional<std::size_t>> chosen = PlaceLabels(requests, marks, bounds);
    for (std::size_t i = 0; i < labels_.size(); ++i) {
      const PendingLabel& label = labels_[i];
      if (!chosen[i]) {
        picture.unplacedLabels.push_back(label.text);
        continue;
      }
      const LabelCandidate& place = label.request.candidates[*chosen[i]];
      if (place.leader) {
        const PictureBox& box = place.box;
        // Clamping the anchor to the box gives the box's nearest point, where the leader ends. The
        // anchor (100, 50) and a box from (130, 60) to (170, 70) give (130, 60).
        const Point nearest{std::clamp(label.anchor.x, box.x, box.x + box.width),
                            std::clamp(label.anchor.y, box.y, box.y + box.height)};
        Segment(cr, label.anchor, nearest, label.colour, 0.8);
      }
      text_.Draw(label.text, place.box.x, place.box.y, label.colour);
      picture.placedLabels.push_back({label.text, place.box});
    }
  }

 private:
  bool InRoom(const RoomShape& shape, const PictureBox& box) const {
    // Tests nine points: the corners, the middles of the sides and the centre. Corners alone would
    // accept a box laid across a hole or over the notch of an L-shaped room.
    const double xs[] = {box.x, box.x + box.width / 2, box.x + box.width};
    const double ys[] = {box.y, box.y + box.height / 2, box.y + box.height};
    for (const double x : xs) {
      for (const double y : ys) {
        if (!ShapeHolds(shape, view_.SliceAt({x, y}))) return false;
      }
    }
    return true;
  }

  // A grid of the shape's points, those farthest from its outline first: a
  // room with a hole, or an L-shaped one, need not hold its middle.
  std::vector<Point> InnerPoints(const RoomShape& shape) const {
    // The bounds are taken in pixels, so that the clearances compared later mean the same on both
    // axes.
    double minX = HUGE_VAL, minY = HUGE_VAL, maxX = -HUGE_VAL, maxY = -HUGE_VAL;
    for (const Outline& outline : shape.outlines) {
      for (const SlicePoint2& p : outline) {
        const Point q = view_.At(p);
        minX = std::min(minX, q.x), maxX = std::max(maxX, q.x);
        minY = std::min(minY, q.y), maxY = std::max(maxY, q.y);
      }
    }
    constexpr int kSteps = 16;
    std::vector<std::pair<double, Point>> points;
    for (int i = 0; i < kSteps; ++i) {
      for (int j = 0; j < kSteps; ++j) {
        // Takes the middle of each of 16 by 16 cells, which keeps the points off the edges of the
        // bounds: from 0 to 160 they fall at 5, 15 and so on up to 155.
        const Point p{minX + (maxX - minX) * (i + 0.5) / kSteps,
                      minY + (maxY - minY) * (j + 0.5) / kSteps};
        if (ShapeHolds(shape, view_.SliceAt(p))) points.emplace_back(Clearance(shape, p), p);
      }
    }
    // Stable, so points with equal clearance keep the grid's order and the same input gives the
    // same picture.
    std::stable_sort(points.begin(), points.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<Point> inner;
    for (const auto& [clearance, p] : points) inner.push_back(p);
    return inner;
  }

  // The distance from a point to the nearest of the shape's edges, in pixels.
  double Clearance(const RoomShape& shape, Point p) const {
    double nearest = HUGE_VAL;
    for (const Outline& outline : shape.outlines) {
      for (std::size_t i = 0; i < outline.size(); ++i) {
        // The remainder joins the last point back to the first, closing the outline.
        const Point a = view_.At(outline[i]), b = view_.At(outline[(i + 1) % outline.size()]);
        const double dx = b.x - a.x, dy = b.y - a.y;
        const double lengthSquared = dx * dx + dy * dy;
        // How far along the edge the nearest point lies, clamped to its ends. For an edge from (0,
        // 0) to (10, 0) and the point (13, 4), 1.3 becomes 1 and the distance is 5. An edge of no
        // length counts as its one point.
        const double t =
            lengthSquared > 0
                ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / lengthSquared, 0.0, 1.0)
                : 0.0;
        nearest = std::min(nearest, std::hypot(a.x + t * dx - p.x, a.y + t * dy - p.y));
      }
    }
    return nearest;
  }

  // View and text are held by reference and must outlive the labeller.
  const ViewPainter& view_;
  const TextStyle& text_;
  std::vector<PendingLabel> labels_;
};

// The marks labels keep clear of: a box around each point symbol, and the
// outline of each box the slice cuts.
void AddBoxOutlineMarks(const PictureBox& box, std::vector<PictureBox>& marks) {
  // Each side becomes a band 3 pixels wide. The inside stays free, so a name may still stand
  // within a large box.
  constexpr double kHalf = 1.5;
  marks.push_back({box.x - kHalf, box.y - kHalf, box.width + 2 * kHalf, 2 * kHalf});
  marks.push_back({box.x - kHalf, box.y + box.height - kHalf, box.width + 2 * kHalf, 2 * kHalf});
  marks.push_back({box.x - kHalf, box.y - kHalf, 2 * kHalf, box.height + 2 * kHalf});
  marks.push_back({box.x + box.width - kHalf, box.y - kHalf, 2 * kHalf, box.height + 2 * kHalf});
}

PictureBox AroundPoint(Point p, double radius) {
  return {p.x - radius, p.y - radius, 2 * radius, 2 * radius};
}

// The legend: the level scale with its values, the symbols, the scale bar
// and the labels that found no place.
struct LegendContent {
  int32_t scaleBottom = -1;
  bool hasPath = false;
  double pixelsPerUnit = 1;
  std::vector<std::string> unplaced;
  std::size_t unnamedSources = 0;  // among many, drawn without names
};

// The legend's last line: the names that found no place, as many as the
// width holds and then how many more, and whether sources go unnamed.
std::string NotesLine(const LegendContent& content, const TextStyle& text, double width) {
  const std::string unnamed =
      content.unnamedSources == 0
          ? ""
          : std::to_string(content.unnamedSources) + " sources drawn without names, being many";
  const std::size_t count = content.unplaced.size();
  if (count == 0) return unnamed;
  // Measured along with each trial line below, so the remark on unnamed sources keeps its space
  // and names give way to it.
  const std::string tail = unnamed.empty() ? "" : "; " + unnamed;
  std::string line = "no place for the names of: ";
  std::size_t shown = 0;
  for (; shown < count; ++shown) {
    const std::string next = (shown == 0 ? "" : ", ") + content.unplaced[shown];
    // Each trial includes the count that would follow if this name were the last shown. With five
    // names, the trial for the second ends in "and 3 more".
    const std::string rest =
        shown + 1 == count ? "" : " and " + std::to_string(count - shown - 1) + " more";
    if (text.Width(line + next + rest + tail) > width) break;
    line += next;
  }
  // Not even the first name fits, so the line gives only a number.
  if (shown == 0) {
    line += std::to_string(count) + " labels";
  } else if (shown < count) {
    // The last successful trial measured this same ending, so the line still fits.
    line += " and " + std::to_string(count - shown) + " more";
  }
  return line + tail;
}

void DrawLegend(cairo_t* cr, const Layout& layout, const TextStyle& text, const Metrics& m,
                const LegendContent& content) {
  const PictureBox& area = layout.legend;
  text.Draw("level at the listener: 0 = nothing in the way, lower = more blocked", area.x, area.y,
            kInk);
  const LegendPlan& plan = layout.legendPlan;
  const double barTop = area.y + plan.barTop, barWidth = plan.barWidth, barHeight = m.line;
  cairo_pattern_t* gradient = cairo_pattern_create_linear(area.x, 0, area.x + barWidth, 0);
  constexpr int kStops = 64;
  // Samples the heat colours at 65 points; cairo blends between them, so the bar follows the
  // colours that Levels uses.
  for (int i = 0; i <= kStops; ++i) {
    const Rgb c = HeatColour(static_cast<double>(i) / kStops);
    cairo_pattern_add_color_stop_rgb(gradient, static_cast<double>(i) / kStops, c.r / 255.0,
                                     c.g / 255.0, c.b / 255.0);
  }
  cairo_rectangle(cr, area.x, barTop, barWidth, barHeight);
  cairo_set_source(cr, gradient);
  cairo_fill(cr);
  cairo_pattern_destroy(gradient);
  StrokeBox(cr, {area.x, barTop, barWidth, barHeight}, kSoftInk, 1, false);
  // Five marks, at quarters of the scale: a bottom of -10000 gives 0, -2500, -5000, -7500 and
  // -10000.
  for (int tick = 0; tick <= 4; ++tick) {
    const double x = area.x + barWidth * tick / 4;
    Segment(cr, {x, barTop + barHeight}, {x, barTop + barHeight + m.tick}, kInk, 1);
    char label[32];
    std::snprintf(label, sizeof label, "%.0f", std::round(content.scaleBottom * tick / 4.0));
    const double width = text.Width(label);
    // Centred under its mark, but the first and last values are pushed inwards to end with the
    // bar.
    text.Draw(label, std::clamp(x - width / 2, area.x, area.x + barWidth - width),
              area.y + plan.valuesTop, kInk);
  }

  const double scale = m.Scale();
  for (const auto& [key, at] : plan.keys) {
    const double left = area.x + at.x, top = area.y + at.y;
    const Point p{left + 6 * scale, top + text.height() / 2};
    const PictureBox keyBox{p.x - 5 * scale, p.y - 4 * scale, 10 * scale, 8 * scale};
    // The text starts where PlanLegend reckoned the symbol to end. The scale bar's text waits, as
    // it depends on the length found below.
    if (key != Key::kScaleBar) text.Draw(KeyText(key), left + 16 * scale, top, kInk);
    switch (key) {
      case Key::kListener:
        Disc(cr, p, 5 * scale, kBackground, kInk);
        Disc(cr, p, 1.5 * scale, kInk, kInk);
        break;
      case Key::kSource:
        Disc(cr, p, 3 * scale + 1, kSource, kInk);
        break;
      case Key::kSourceOffSlice:
        Disc(cr, p, 3 * scale + 1, kOffSlice, kOffSlice);
        break;
      case Key::kWalk:
        Segment(cr, {p.x - 6 * scale, p.y}, {p.x + 6 * scale, p.y}, kPath, 1.5 * scale);
        break;
      case Key::kStaticBox:
        StrokeBox(cr, keyBox, kStaticBox, 2, false);
        break;
      case Key::kObstacle:
        StrokeBox(cr, keyBox, kObstacle, 2, false);
        break;
      case Key::kBoxOffSlice:
        StrokeBox(cr, keyBox, kOffSlice, 1, true);
        break;
      case Key::kScaleBar: {
        // The longest round length that its room in the key holds.
        const double room = plan.keyWidth - text.Width(KeyText(key)) - 12;
        // With 76 pixels of room and 10 pixels per unit, 7.6 units round down to 5 and the bar is
        // 50 pixels long. The lower limit of one pixel keeps the argument above zero, as the
        // rounding needs.
        const double length = RoundStepAtMost(std::max(room, 1.0) / content.pixelsPerUnit);
        const double pixels = length * content.pixelsPerUnit;
        Segment(cr, {left, p.y}, {left + pixels, p.y}, kInk, 2);
        Segment(cr, {left, p.y - 4}, {left, p.y + 4}, kInk, 1);
        Segment(cr, {left + pixels, p.y - 4}, {left + pixels, p.y + 4}, kInk, 1);
        // Passing the length as its own step gives the label just the decimals it needs: 0.5
        // prints as "0.5 units".
        text.Draw(TickLabel(length, length) + (length == 1 ? " unit" : " units"), left + pixels + 6,
                  top, kInk);
        break;
      }
    }
  }

  const std::string notes = NotesLine(content, text, area.width);
  if (!notes.empty()) text.Draw(notes, area.x, area.y + plan.notesTop, kSoftInk);
}

}  // namespace

MapPicture DrawMap(Manager& manager, const SceneInput& input, const MapRequest& request) {
  const SceneFile& file = input.file;
  // A negative set turns into a huge index, which the size checks below treat like any other set
  // the file does not have.
  const auto set = static_cast<std::size_t>(request.set);
  const SliceRegion region = request.region.value_or(
      DefaultRegion(file, set, request.plane, request.listener, request.obstacles));
  // Written as a negated comparison so that NaN bounds fail too. The mapping, the layout and the
  // scale bar all divide by these spans.
  if (!(region.maxU > region.minU) || !(region.maxV > region.minV)) {
    throw ToolError("--region: the region must have a size on both axes");
  }
  const Metrics m(request.width);
  const int width = request.width;
  const bool hasPath = !request.path.empty();
  // The layout is measured apart from the picture, whose size it decides.
  const CairoPicture measuring(PictureFormat::kPng, 1, 1);
  // A surface of one pixel is enough to measure on: text measures the same on each surface, so the
  // layout also holds for the real picture.
  const TextStyle measured(measuring.context(), m.text);
  // A height of 0 asks for one that suits the slice, which depends on the legend's height; LayOut
  // makes the same plan again from the same width.
  const int height =
      request.height == 0
          ? FittedHeight(width, region,
                         PlanLegend(width - 2 * m.margin, hasPath, measured, m).height, m)
          : request.height;
  // Checked once the height is settled and before the real surface is made.
  if (width < kMinimumPictureWidth || height < kMinimumPictureHeight) {
    throw ToolError("--size: the picture needs at least " + std::to_string(kMinimumPictureWidth) +
                    "x" + std::to_string(kMinimumPictureHeight) + " pixels");
  }
  const Layout layout = LayOut(width, height, region, hasPath, measured, m);

  CairoPicture picture(request.format, width, height);
  cairo_t* cr = picture.context();
  const TextStyle text(cr, m.text), title(cr, m.title);
  const double scale = m.Scale();

  // The listener goes in first, then the obstacles, and only then is the slice sampled, so that
  // the levels reflect both.
  const Result<int32_t> located =
      manager.LocateListener(request.set, request.listener, Locate::kCommit);
  if (!located) throw ToolError(std::string("LocateListener: ") + ResultText(located.code));
  std::vector<ObstacleHandle> handles;
  for (const ObstacleBox& box : request.obstacles) {
    const Result<ObstacleHandle> added = manager.AddObstacle(request.set, box);
    if (!added) throw ToolError(std::string("AddObstacle: ") + ResultText(added.code));
    handles.push_back(added.value);
  }
  // The panels share one size in whole pixels, so a single map serves both level views with one
  // sample per pixel.
  const SliceMap map = SampleSlice(manager, request.set, request.plane, region,
                                   static_cast<int>(layout.panels[0].width),
                                   static_cast<int>(layout.panels[0].height));
  // The obstacles were needed only for sampling; the drawing below takes them from the request.
  // Removing them keeps them out of whatever the caller asks the manager next.
  for (const ObstacleHandle handle : handles) manager.RemoveObstacle(handle);

  // The scale starts at the model's floor level, so pictures of one scene tend to share it, and is
  // stretched only if a sample lies lower: a floor of -10000 with a sample of -12000 gives -12000.
  int32_t scaleBottom =
      (file.obstructionModel ? *file.obstructionModel : kBuiltInObstructionModel).floorLevel;
  for (const SliceCell& cell : map.cells) {
    scaleBottom = std::min({scaleBottom, cell.obstructionLevel, cell.occlusionLevel});
  }
  // Levels divides by this value, so it must not be 0; it must be negative for the ratio to come
  // out positive.
  if (scaleBottom >= 0) scaleBottom = -1;

  const std::vector<RoomShape> shapes = set < file.sets.size()
                                            ? SliceRoomShapes(file.sets[set], request.plane, region)
                                            : std::vector<RoomShape>{};
  const Scene scene{request, region, shapes};
  const RoomLocator rooms(file);

  SetColour(cr, kBackground);
  cairo_paint(cr);
  title.Draw(request.title, layout.title.x, layout.title.y, kInk);

  MapPicture result;
  result.region = region;
  LegendContent legend;
  legend.scaleBottom = scaleBottom;
  legend.pixelsPerUnit = layout.panels[0].width / (region.maxU - region.minU);
  // A named empty set gives both arms of the choice below the same type and lifetime, so
  // `geometry` refers to either without a copy.
  static const GeometrySetFile kNoSet;
  const GeometrySetFile& geometry = set < file.sets.size() ? file.sets[set] : kNoSet;
  const bool crowded = geometry.placementPositions.size() > kCrowdedSources;
  for (int v = 0; v < 3; ++v) {
    const PictureBox& panel = layout.panels[v];
    result.views[v] = panel;
    ViewPainter view(cr, panel, scene);
    // Keeps boxes, paths and symbols that reach beyond the region from running into the
    // neighbouring view.
    view.ClipToPanel();
    if (v == 0) {
      view.RoomFills();
    } else {
      view.Levels(map, scaleBottom, v == 2);
    }
    view.RoomOutlines();
    // Made anew for each view, since the positions are in that view's pixels.
    std::vector<PictureBox> marks;
    for (const ObstacleBox& box : geometry.boxes) {
      view.Box(box, kStaticBox);
      // Only boxes that the slice cuts keep labels away; the faint outlines off the slice may be
      // written over.
      if (ViewPainter::Cut(box, request.plane)) AddBoxOutlineMarks(view.BoxOnView(box), marks);
    }
    for (const ObstacleBox& box : request.obstacles) {
      view.Box(box, kObstacle);
      if (ViewPainter::Cut(box, request.plane)) AddBoxOutlineMarks(view.BoxOnView(box), marks);
    }
    if (v == 0) {
      view.Path(request.path, scale);
      for (const Vector3& point : request.path) {
        marks.push_back(AroundPoint(view.At(point), 3 * scale));
      }
    }
    RoomsLabeller labeller(view, text);
    const double sourceRadius = crowded ? 1.5 * scale : 3 * scale + 1;
    for (std::size_t p = 0; p < geometry.placementPositions.size(); ++p) {
      const Vector3& position = geometry.placementPositions[p];
      // On the slice when the slice, at the source's spot, lies in the
      // source's own room; one on another floor is drawn in grey.
      const Vector3 projected =
          SlicePoint(request.plane, Coordinate(position, UAxis(request.plane)),
                     Coordinate(position, VAxis(request.plane)));
      // The presets run parallel to the positions, so both lists must have an entry for `p`.
      const SourceMark source{view.At(position), SourceLabel(file, geometry.placementPresets[p]),
                              rooms.Locate(set, projected) == rooms.Locate(set, position)};
      // Skipped before its mark and name are added, so that no label points at a source outside
      // the picture.
      if (!view.Shows(source.at)) continue;
      Disc(cr, source.at, sourceRadius, source.onSlice ? kSource : kOffSlice,
           source.onSlice ? kInk : kOffSlice);
      marks.push_back(AroundPoint(source.at, sourceRadius + 1));
      if (v == 0 && !crowded) labeller.AddSource(source, sourceRadius);
    }
    if (v == 0 && crowded) legend.unnamedSources = geometry.placementPositions.size();
    // Drawn after the sources, so the listener stays visible where they coincide.
    view.Listener(request.listener, scale);
    marks.push_back(AroundPoint(view.At(request.listener), 5 * scale + 1));
    if (v == 0) {
      // Pointers into `shapes`, which does not change after this, so sorting moves no outlines.
      std::vector<const RoomShape*> named;
      for (const RoomShape& shape : shapes) {
        if (shape.room >= 0) named.push_back(&shape);
      }
      // The smallest rooms first: they have the fewest places.
      std::stable_sort(named.begin(), named.end(), [](const RoomShape* a, const RoomShape* b) {
        return ShapeArea(*a) < ShapeArea(*b);
      });
      for (const RoomShape* shape : named) {
        labeller.AddRoom(*shape, RoomLabel(file, set, shape->room), named.size() <= kCrowdedRooms);
      }
      // Holds the names two pixels off the frame, which is drawn over the panel's edge later.
      const PictureBox inset{panel.x + 2, panel.y + 2, panel.width - 4, panel.height - 4};
      labeller.Draw(cr, marks, inset, result);
      legend.unplaced = result.unplacedLabels;
    }
    // The frame, the view's title and the axis values lie on or outside the panel's edge, so the
    // clip must be gone before they are drawn.
    view.Unclip();
    view.Frame();
    text.Draw(kViewTitles[v], panel.x, panel.y - m.line - 2, kInk);
    view.Axes(layout, text, m, v == 0);
  }
  // Comes after the loop because the notes need the labels that the rooms view could not place.
  DrawLegend(cr, layout, text, m, legend);
  // Must stay last: it ends the drawing and hands over the picture's bytes.
  result.bytes = picture.Finish();
  return result;
}

// For callers that want just the file; the region, the view boxes and the label lists of the
// result are dropped.
std::vector<uint8_t> RenderMap(Manager& manager, const SceneInput& input,
                               const MapRequest& request) {
  return DrawMap(manager, input, request).bytes;
}

}  // namespace tivel::tool
