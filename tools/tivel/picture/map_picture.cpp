// Layout and drawing of the map picture.
#include "tivel/picture/map_picture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>

#include "manager/manager_state.h"
#include "tivel/common/tool_error.h"
#include "tivel/picture/bitmap_font.h"
#include "tivel/picture/raster_canvas.h"
#include "tivel/picture/svg_canvas.h"

namespace tivel::tool {

namespace {

constexpr Rgb kBackground{255, 255, 255};
constexpr Rgb kInk{25, 25, 25};
constexpr Rgb kSoftInk{110, 110, 110};
constexpr Rgb kBoundary{70, 70, 70};
constexpr Rgb kOutside{236, 236, 236};
constexpr Rgb kStaticBox{15, 15, 15};
constexpr Rgb kObstacle{25, 90, 215};
constexpr Rgb kMissedBox{150, 150, 150};
constexpr Rgb kSource{20, 125, 70};
constexpr Rgb kPath{45, 45, 170};

// Light colours, so that names in dark ink stay readable on every room.
constexpr Rgb kRoomColours[] = {{150, 210, 196}, {250, 236, 160}, {192, 186, 222}, {246, 160, 146},
                                {146, 186, 216}, {250, 196, 130}, {190, 222, 130}, {246, 206, 226},
                                {200, 160, 200}, {206, 232, 196}, {236, 220, 120}, {170, 200, 170}};

// Pale for level 0, dark for the bottom of the scale.
constexpr struct {
  double at;
  Rgb colour;
} kHeatStops[] = {{0.0, {255, 252, 236}},
                  {0.2, {253, 228, 140}},
                  {0.45, {248, 160, 72}},
                  {0.7, {212, 72, 52}},
                  {1.0, {88, 22, 72}}};
constexpr int kHeatSteps = 32;  // the scale in even steps, so that runs merge in SVG
// Beyond this many rooms in view, names go only where they fit; beyond this
// many sources, sources are small dots without names.
constexpr std::size_t kCrowdedLabels = 24;
constexpr std::size_t kCrowdedSources = 40;

Rgb HeatColour(double fraction) {
  fraction = std::clamp(std::round(fraction * kHeatSteps) / kHeatSteps, 0.0, 1.0);
  for (std::size_t i = 1; i < std::size(kHeatStops); ++i) {
    if (fraction <= kHeatStops[i].at) {
      const auto& a = kHeatStops[i - 1];
      const auto& b = kHeatStops[i];
      const double t = (fraction - a.at) / (b.at - a.at);
      auto mix = [t](uint8_t from, uint8_t to) {
        return static_cast<uint8_t>(std::lround(from + (to - from) * t));
      };
      return Rgb{mix(a.colour.r, b.colour.r), mix(a.colour.g, b.colour.g),
                 mix(a.colour.b, b.colour.b)};
    }
  }
  return kHeatStops[std::size(kHeatStops) - 1].colour;
}

Rgb RoomColour(int32_t room) {
  return room < 0 ? kOutside
                  : kRoomColours[static_cast<std::size_t>(room) % std::size(kRoomColours)];
}

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

struct Rect {
  double x = 0, y = 0, w = 0, h = 0;
};

struct Layout {
  int scale = 1;  // of the text
  Rect title;
  Rect panels[3];
  Rect legend;
  int cellSize = 1;
  int columns = 0, rows = 0;
};

// Top and bottom bands of the layout at a text scale: title and view titles
// above the panels, the legend below.
double PanelTop(int scale) { return 6.0 * scale + 4 + 2.0 * TextHeight(scale) + 8.0 * scale + 6; }
double LegendHeight(int scale) { return 3.0 * TextHeight(scale) + 30; }
double Margin(int scale) { return 6.0 * scale + 4; }
int TextScale(int width) { return width >= 900 ? 2 : 1; }

// The height at which the panels fill the width, within reason.
int FittedHeight(int width, const SliceRegion& region) {
  const int scale = TextScale(width);
  const double aspect = (region.maxU - region.minU) / (region.maxV - region.minV);
  const double panelWidth = (width - 4 * Margin(scale)) / 3;
  const double panelHeight = std::clamp(panelWidth / aspect, 0.3 * panelWidth, 1.5 * panelWidth);
  const double height = PanelTop(scale) + panelHeight + 10 + LegendHeight(scale) + Margin(scale);
  return std::max(kMinimumPictureHeight, static_cast<int>(std::ceil(height)));
}

Layout LayoutPicture(const MapRequest& request, const SliceRegion& region) {
  if (request.width < kMinimumPictureWidth || request.height < kMinimumPictureHeight) {
    throw ToolError("--size: the picture needs at least " + std::to_string(kMinimumPictureWidth) +
                    "x" + std::to_string(kMinimumPictureHeight) + " pixels");
  }
  Layout layout;
  layout.scale = TextScale(request.width);
  const double line = TextHeight(layout.scale);
  const double margin = Margin(layout.scale);
  layout.title = {margin, margin, request.width - 2 * margin, line};
  const double panelTop = PanelTop(layout.scale);
  const double legendHeight = LegendHeight(layout.scale);
  layout.legend = {margin, request.height - margin - legendHeight, request.width - 2 * margin,
                   legendHeight};
  const double gap = margin;
  const double availableWidth = (request.width - 2 * margin - 2 * gap) / 3;
  const double availableHeight = layout.legend.y - 10 - panelTop;
  const double aspect = (region.maxU - region.minU) / (region.maxV - region.minV);
  double panelWidth = availableWidth, panelHeight = availableWidth / aspect;
  if (panelHeight > availableHeight) {
    panelHeight = availableHeight;
    panelWidth = availableHeight * aspect;
  }
  // SVG shapes stay few with cells of several pixels; PNG samples each pixel.
  layout.cellSize = request.format == PictureFormat::kSvg
                        ? std::max(1, static_cast<int>(std::ceil(panelWidth / 160)))
                        : 1;
  layout.columns = std::max(1, static_cast<int>(panelWidth / layout.cellSize));
  layout.rows = std::max(1, static_cast<int>(panelHeight / layout.cellSize));
  panelWidth = layout.columns * layout.cellSize;
  panelHeight = layout.rows * layout.cellSize;
  const double left = (request.width - (3 * panelWidth + 2 * gap)) / 2;
  for (int i = 0; i < 3; ++i) {
    layout.panels[i] = {std::floor(left + i * (panelWidth + gap)), panelTop, panelWidth,
                        panelHeight};
  }
  return layout;
}

// Draws one view of the slice into its panel.
class PanelPainter {
 public:
  PanelPainter(Canvas& canvas, const Rect& panel, const SliceMap& map, int scale)
      : canvas_(canvas), panel_(panel), map_(map), scale_(scale) {}

  double X(double u) const {
    return panel_.x + (u - map_.region.minU) / (map_.region.maxU - map_.region.minU) * panel_.w;
  }
  double Y(double v) const {
    return panel_.y + (map_.region.maxV - v) / (map_.region.maxV - map_.region.minV) * panel_.h;
  }
  double X(const Vector3& p) const { return X(Coordinate(p, UAxis(map_.plane))); }
  double Y(const Vector3& p) const { return Y(Coordinate(p, VAxis(map_.plane))); }
  bool Shows(const Vector3& p) const {
    const double x = X(p), y = Y(p);
    return x >= panel_.x && x <= panel_.x + panel_.w && y >= panel_.y && y <= panel_.y + panel_.h;
  }

  template <class ColourOf>
  void Cells(ColourOf colourOf) {
    const double cellW = panel_.w / map_.columns, cellH = panel_.h / map_.rows;
    for (int row = 0; row < map_.rows; ++row) {
      int start = 0;
      for (int column = 1; column <= map_.columns; ++column) {
        if (column < map_.columns &&
            colourOf(map_.at(column, row)) == colourOf(map_.at(start, row))) {
          continue;
        }
        canvas_.FillRect(panel_.x + start * cellW, panel_.y + row * cellH, (column - start) * cellW,
                         cellH, colourOf(map_.at(start, row)));
        start = column;
      }
    }
  }

  // Lines where neighbouring cells lie in different rooms.
  void RoomBoundaries() {
    const double cellW = panel_.w / map_.columns, cellH = panel_.h / map_.rows;
    for (int column = 0; column + 1 < map_.columns; ++column) {
      EdgeRuns(
          map_.rows,
          [&](int row) { return map_.at(column, row).room != map_.at(column + 1, row).room; },
          [&](int from, int to) {
            const double x = panel_.x + (column + 1) * cellW;
            canvas_.Line(x, panel_.y + from * cellH, x, panel_.y + to * cellH, kBoundary, 1, false);
          });
    }
    for (int row = 0; row + 1 < map_.rows; ++row) {
      EdgeRuns(
          map_.columns,
          [&](int column) { return map_.at(column, row).room != map_.at(column, row + 1).room; },
          [&](int from, int to) {
            const double y = panel_.y + (row + 1) * cellH;
            canvas_.Line(panel_.x + from * cellW, y, panel_.x + to * cellW, y, kBoundary, 1, false);
          });
    }
  }

  // The part of a box that the panel shows, solid where the slice cuts it.
  void Box(const ObstacleBox& box, Rgb colour) {
    const int axis = map_.plane.axis;
    const bool cut = Coordinate(box.minCorner, axis) <= map_.plane.value &&
                     map_.plane.value <= Coordinate(box.maxCorner, axis);
    const double x0 = std::clamp(X(box.minCorner), panel_.x, panel_.x + panel_.w);
    const double x1 = std::clamp(X(box.maxCorner), panel_.x, panel_.x + panel_.w);
    const double y0 = std::clamp(Y(box.maxCorner), panel_.y, panel_.y + panel_.h);
    const double y1 = std::clamp(Y(box.minCorner), panel_.y, panel_.y + panel_.h);
    if (x1 - x0 <= 0 && y1 - y0 <= 0) return;
    canvas_.StrokeRect(x0, y0, x1 - x0, y1 - y0, cut ? colour : kMissedBox, cut ? 2 : 1, !cut);
  }

  void Listener(const Vector3& listener) {
    if (!Shows(listener)) return;
    canvas_.Disc(X(listener), Y(listener), 4.0 * scale_ + 1, kBackground, kInk);
    canvas_.Disc(X(listener), Y(listener), 1.5 * scale_, kInk, kInk);
  }

  void Source(const Vector3& position, const std::string& label, bool crowded) {
    if (!Shows(position)) return;
    if (crowded) {
      canvas_.Disc(X(position), Y(position), 1.0 * scale_, kSource, kSource);
      return;
    }
    canvas_.Disc(X(position), Y(position), 2.5 * scale_ + 1, kSource, kInk);
    if (!label.empty()) {
      canvas_.Text(X(position) + 4 * scale_ + 2, Y(position) - TextHeight(scale_) / 2.0, label,
                   kSource, std::max(1, scale_ - 1));
    }
  }

  void Path(const std::vector<Vector3>& path) {
    for (std::size_t i = 1; i < path.size(); ++i) {
      canvas_.Line(X(path[i - 1]), Y(path[i - 1]), X(path[i]), Y(path[i]), kPath, scale_, false);
    }
    for (const Vector3& point : path) {
      if (Shows(point)) canvas_.Disc(X(point), Y(point), 1.5 * scale_ + 1, kPath, kPath);
    }
  }

  // Each room's name near the middle of the cells that show it, clear of
  // the markers.
  void RoomNames(const SceneFile& file, std::size_t set, const std::vector<Vector3>& markers) {
    struct Sum {
      double column = 0, row = 0;
      int cells = 0;
    };
    std::map<int32_t, Sum> sums;
    for (int row = 0; row < map_.rows; ++row) {
      for (int column = 0; column < map_.columns; ++column) {
        const int32_t room = map_.at(column, row).room;
        if (room < 0) continue;
        Sum& sum = sums[room];
        sum.column += column;
        sum.row += row;
        ++sum.cells;
      }
    }
    const double cellW = panel_.w / map_.columns, cellH = panel_.h / map_.rows;
    for (const auto& [room, sum] : sums) {
      const double middleColumn = sum.column / sum.cells, middleRow = sum.row / sum.cells;
      // The room's own cell nearest to the middle: a room with a hole (one
      // that holds others) may not hold its middle.
      int bestColumn = 0, bestRow = 0;
      double best = HUGE_VAL;
      for (int row = 0; row < map_.rows; ++row) {
        for (int column = 0; column < map_.columns; ++column) {
          if (map_.at(column, row).room != room) continue;
          const double distance = std::hypot(column - middleColumn, row - middleRow);
          if (distance < best) best = distance, bestColumn = column, bestRow = row;
        }
      }
      const std::string name = RoomLabel(file, set, room);
      const int textScale = sum.cells * cellW * cellH > 40.0 * TextWidth(name, scale_) ? scale_ : 1;
      const double width = TextWidth(name, textScale), height = TextHeight(textScale);
      const double centreX = panel_.x + (bestColumn + 0.5) * cellW;
      const double centreY = panel_.y + (bestRow + 0.5) * cellH;
      // Beside, above or below the middle when a marker sits there; the
      // first place that keeps the whole name in the room wins.
      double x = centreX - width / 2, y = centreY - height / 2;
      bool fits = false;
      const double stepX = width / 2 + 10.0 * scale_, stepY = height + 6.0 * scale_;
      const std::pair<double, double> shifts[] = {{0, 0},  {0, 1},  {0, -1},  {-1, 0}, {1, 0},
                                                  {-1, 1}, {1, 1},  {-1, -1}, {1, -1}, {0, 2},
                                                  {0, -2}, {-2, 0}, {2, 0}};
      for (const auto& [sx, sy] : shifts) {
        const double left = centreX + sx * stepX - width / 2,
                     top = centreY + sy * stepY - height / 2;
        const bool inRoom =
            InRoom(room, left, top + height / 2) && InRoom(room, left + width, top + height / 2) &&
            InRoom(room, left + width / 2, top) && InRoom(room, left + width / 2, top + height);
        const bool covers = std::any_of(markers.begin(), markers.end(), [&](const Vector3& marker) {
          return X(marker) > left - 6.0 * scale_ && X(marker) < left + width + 6.0 * scale_ &&
                 Y(marker) > top - 6.0 * scale_ && Y(marker) < top + height + 6.0 * scale_;
        });
        if (inRoom && !covers) {
          x = left;
          y = top;
          fits = true;
          break;
        }
      }
      // Among many rooms a name that does not fit would only hide others.
      if (!fits && sums.size() > kCrowdedLabels) continue;
      canvas_.Text(std::clamp(x, panel_.x + 1, panel_.x + panel_.w - width - 1), y, name, kInk,
                   textScale);
    }
  }

  // Whether the panel's pixel (x, y) shows `room`.
  bool InRoom(int32_t room, double x, double y) const {
    const int column = static_cast<int>(std::floor((x - panel_.x) / panel_.w * map_.columns));
    const int row = static_cast<int>(std::floor((y - panel_.y) / panel_.h * map_.rows));
    return column >= 0 && row >= 0 && column < map_.columns && row < map_.rows &&
           map_.at(column, row).room == room;
  }

  void Frame(const std::string& title) {
    canvas_.StrokeRect(panel_.x, panel_.y, panel_.w, panel_.h, kSoftInk, 1, false);
    canvas_.Text(panel_.x, panel_.y - TextHeight(scale_) - 6, title, kInk, scale_);
  }

 private:
  // Calls `draw` for every run of consecutive indexes where `differs` holds.
  template <class Differs, class Draw>
  static void EdgeRuns(int count, Differs differs, Draw draw) {
    int start = -1;
    for (int i = 0; i <= count; ++i) {
      const bool on = i < count && differs(i);
      if (on && start < 0) start = i;
      if (!on && start >= 0) {
        draw(start, i);
        start = -1;
      }
    }
  }

  Canvas& canvas_;
  const Rect& panel_;
  const SliceMap& map_;
  int scale_;
};

void DrawLegend(Canvas& canvas, const Layout& layout, int32_t scaleBottom, bool hasPath) {
  const int s = layout.scale;
  const Rect& area = layout.legend;
  const double line = TextHeight(s);
  canvas.Text(area.x, area.y, "level at the listener: 0 = nothing in the way, lower = more blocked",
              kInk, s);
  const double barTop = area.y + line + 8;
  const double barWidth = std::min(area.w * 0.45, 520.0);
  const double barHeight = line + 4;
  for (int i = 0; i < static_cast<int>(barWidth); ++i) {
    canvas.FillRect(area.x + i, barTop, 1, barHeight, HeatColour(i / barWidth));
  }
  canvas.StrokeRect(area.x, barTop, barWidth, barHeight, kSoftInk, 1, false);
  for (int tick = 0; tick <= 4; ++tick) {
    const double x = area.x + barWidth * tick / 4;
    canvas.Line(x, barTop + barHeight, x, barTop + barHeight + 4, kInk, 1, false);
    const std::string label = Number(std::round(scaleBottom * tick / 4.0));
    canvas.Text(std::clamp(x - TextWidth(label, s) / 2.0, area.x, area.x + area.w),
                barTop + barHeight + 7, label, kInk, s);
  }
  // Symbol keys to the right of the bar, two rows.
  const double keysLeft = area.x + barWidth + 30.0 * s;
  const double column = (area.x + area.w - keysLeft) / 3;
  const double rowY[2] = {barTop, barTop + barHeight + 7};
  auto label = [&](int index, const std::string& text) {
    canvas.Text(keysLeft + (index % 3) * column + 14.0 * s, rowY[index / 3], text, kInk, s);
    return std::pair{keysLeft + (index % 3) * column + 5.0 * s, rowY[index / 3] + line / 2};
  };
  {
    const auto [x, y] = label(0, "listener");
    canvas.Disc(x, y, 4.0 * s + 1, kBackground, kInk);
    canvas.Disc(x, y, 1.5 * s, kInk, kInk);
  }
  {
    const auto [x, y] = label(1, "static box");
    canvas.StrokeRect(x - 4 * s, y - 3 * s, 8 * s, 6 * s, kStaticBox, 2, false);
  }
  {
    const auto [x, y] = label(2, "client obstacle");
    canvas.StrokeRect(x - 4 * s, y - 3 * s, 8 * s, 6 * s, kObstacle, 2, false);
  }
  {
    const auto [x, y] = label(3, "placed source");
    canvas.Disc(x, y, 2.5 * s + 1, kSource, kInk);
  }
  {
    const auto [x, y] = label(4, "box off the slice");
    canvas.StrokeRect(x - 4 * s, y - 3 * s, 8 * s, 6 * s, kMissedBox, 1, true);
  }
  if (hasPath) {
    const auto [x, y] = label(5, "listener's walk");
    canvas.Line(x - 5 * s, y, x + 5 * s, y, kPath, s, false);
  }
}

}  // namespace

PictureFormat FormatForPath(const std::string& path) {
  const bool svg = path.size() >= 4 && (path.compare(path.size() - 4, 4, ".svg") == 0 ||
                                        path.compare(path.size() - 4, 4, ".SVG") == 0);
  return svg ? PictureFormat::kSvg : PictureFormat::kPng;
}

std::vector<uint8_t> RenderMap(Manager& manager, const SceneInput& input,
                               const MapRequest& request) {
  const SceneFile& file = input.file;
  const auto set = static_cast<std::size_t>(request.set);
  const SliceRegion region = request.region.value_or(
      DefaultRegion(file, set, request.plane, request.listener, request.obstacles));
  if (!(region.maxU > region.minU) || !(region.maxV > region.minV)) {
    throw ToolError("--region: the region must have a size on both axes");
  }
  MapRequest sized = request;
  if (sized.height == 0) sized.height = FittedHeight(sized.width, region);
  const Layout layout = LayoutPicture(sized, region);

  const Result<int32_t> located =
      manager.LocateListener(request.set, request.listener, Locate::kCommit);
  if (!located) throw ToolError(std::string("LocateListener: ") + ResultText(located.code));
  std::vector<ObstacleHandle> handles;
  for (const ObstacleBox& box : request.obstacles) {
    const Result<ObstacleHandle> added = manager.AddObstacle(request.set, box);
    if (!added) throw ToolError(std::string("AddObstacle: ") + ResultText(added.code));
    handles.push_back(added.value);
  }
  const RoomLocator rooms(file);
  const SliceMap map =
      SampleSlice(manager, request.set, rooms, request.plane, region, layout.columns, layout.rows);
  for (const ObstacleHandle handle : handles) manager.RemoveObstacle(handle);

  int32_t scaleBottom =
      (file.obstructionModel ? *file.obstructionModel : kBuiltInObstructionModel).floorLevel;
  for (const SliceCell& cell : map.cells) {
    scaleBottom = std::min({scaleBottom, cell.obstructionLevel, cell.occlusionLevel});
  }
  if (scaleBottom >= 0) scaleBottom = -1;
  const auto heat = [scaleBottom](int32_t level) {
    return HeatColour(static_cast<double>(level) / scaleBottom);
  };

  std::unique_ptr<Canvas> canvas;
  if (request.format == PictureFormat::kSvg) {
    canvas = std::make_unique<SvgCanvas>(sized.width, sized.height, kBackground);
  } else {
    canvas = std::make_unique<RasterCanvas>(sized.width, sized.height, kBackground);
  }
  canvas->Text(layout.title.x, layout.title.y, request.title, kInk, layout.scale);
  const char* titles[3] = {"rooms", "obstruction level", "occlusion level"};
  for (int view = 0; view < 3; ++view) {
    PanelPainter painter(*canvas, layout.panels[view], map, layout.scale);
    if (view == 0) {
      painter.Cells([](const SliceCell& cell) { return RoomColour(cell.room); });
    } else if (view == 1) {
      painter.Cells([&](const SliceCell& cell) { return heat(cell.obstructionLevel); });
    } else {
      painter.Cells([&](const SliceCell& cell) { return heat(cell.occlusionLevel); });
    }
    painter.RoomBoundaries();
    if (set < file.sets.size()) {
      for (const ObstacleBox& box : file.sets[set].boxes) painter.Box(box, kStaticBox);
    }
    for (const ObstacleBox& box : request.obstacles) painter.Box(box, kObstacle);
    std::vector<Vector3> markers{request.listener};
    if (view == 0) painter.Path(request.path);
    if (set < file.sets.size()) {
      const GeometrySetFile& geometry = file.sets[set];
      const bool crowded = geometry.placementPositions.size() > kCrowdedSources;
      for (std::size_t p = 0; p < geometry.placementPositions.size(); ++p) {
        painter.Source(geometry.placementPositions[p],
                       view == 0 ? SourceLabel(file, geometry.placementPresets[p]) : "", crowded);
        if (!crowded) markers.push_back(geometry.placementPositions[p]);
      }
    }
    painter.Listener(request.listener);
    if (view == 0) painter.RoomNames(file, set, markers);
    painter.Frame(titles[view]);
  }
  DrawLegend(*canvas, layout, scaleBottom, !request.path.empty());
  return canvas->Encode();
}

}  // namespace tivel::tool
