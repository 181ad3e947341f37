// Wavefront OBJ levels: one mesh per object or group, marked by its name.
#include <tiny_obj_loader.h>

#include <filesystem>
#include <fstream>

#include "tivel/common/tool_error.h"
#include "tivel/import/level_marks.h"
#include "tivel/import/level_readers.h"

namespace tivel::tool {

// Reads an OBJ file with tinyobjloader and sorts its shapes by the mark in their names. A source
// shrinks to one point, while a room or obstacle becomes a mesh with its own vertex list and a
// role. Unmarked shapes are passed over unless the options turn them into static obstacles.
// Positions go through CheckedPosition as they are copied, so scaling and range checks cover just
// the vertices that kept shapes use.
ImportedLevel ReadObjLevel(const std::string& path, const LevelReadOptions& options) {
  if (!std::ifstream(path)) throw ToolError(path + ": cannot be opened");
  tinyobj::ObjReaderConfig config;
  // Polygons arrive already split, so the face loop below handles three corners only.
  config.triangulate = true;
  config.vertex_color = false;
  config.mtl_search_path = std::filesystem::path(path).parent_path().string();
  tinyobj::ObjReader reader;
  if (!reader.ParseFromFile(path, config)) {
    const std::string error = reader.Error();
    // Keeps the first line of the parser's message; with no line break, find gives npos and the
    // whole text stays.
    throw ToolError(path + ": " + error.substr(0, error.find('\n')));
  }
  const tinyobj::attrib_t& attributes = reader.GetAttrib();
  const std::vector<tinyobj::shape_t>& shapes = reader.GetShapes();
  if (attributes.vertices.empty() && shapes.empty()) {
    throw ToolError(path + ": holds no OBJ geometry (no vertices, no faces)");
  }
  const std::size_t vertexCount = attributes.vertices.size() / 3;
  ImportedLevel level;
  level.path = path;
  for (std::size_t s = 0; s < shapes.size(); ++s) {
    const tinyobj::shape_t& shape = shapes[s];
    const std::string place = "object \"" + shape.name + "\"";
    LevelMark mark = MarkFromName(shape.name);
    if (mark.kind == LevelMark::Kind::kNone) {
      if (!options.unmarkedAsObstacles) continue;
      mark.kind = LevelMark::Kind::kStaticObstacle;
      // The number counts skipped shapes too, so it is the shape's place in the parser's list.
      mark.name = shape.name.empty() ? "object " + std::to_string(s) : shape.name;
    }
    LevelMesh mesh;
    mesh.place = place;
    mesh.mark = mark;
    // Each object keeps its own copy of the vertices it uses.
    std::vector<uint32_t> local(vertexCount, UINT32_MAX);
    // Copies a vertex on first use and returns its index within this mesh. If the first triangle
    // uses 7, 3 and 9, they become 0, 1 and 2, and a later 3 gives 1 again. UINT32_MAX marks a
    // vertex not yet copied.
    auto vertex = [&](int index) {
      if (index < 0 || static_cast<std::size_t>(index) >= vertexCount) {
        // The parser counts vertices from 0 but OBJ files from 1, hence the + 1 in the message.
        throw ToolError(path + ": " + place + ": vertex index " + std::to_string(index + 1) +
                        " is out of range: the file has " + std::to_string(vertexCount) +
                        " vertices");
      }
      uint32_t& slot = local[static_cast<std::size_t>(index)];
      if (slot == UINT32_MAX) {
        slot = static_cast<uint32_t>(mesh.positions.size());
        const float* xyz = &attributes.vertices[static_cast<std::size_t>(index) * 3];
        mesh.positions.push_back(
            CheckedPosition({xyz[0], xyz[1], xyz[2]}, options.scale, path + ": " + place));
      }
      return slot;
    };
    std::size_t offset = 0;
    for (std::size_t f = 0; f < shape.mesh.num_face_vertices.size(); ++f) {
      const std::size_t corners = shape.mesh.num_face_vertices[f];
      if (corners == 3 && offset + 3 <= shape.mesh.indices.size()) {
        mesh.triangles.push_back({vertex(shape.mesh.indices[offset].vertex_index),
                                  vertex(shape.mesh.indices[offset + 1].vertex_index),
                                  vertex(shape.mesh.indices[offset + 2].vertex_index)});
      }
      // Advances past skipped faces as well, or every later face would read the wrong corners.
      offset += corners;
    }
    for (const int id : shape.mesh.material_ids) {
      // Faces without a material carry a negative id.
      if (id < 0 || static_cast<std::size_t>(id) >= reader.GetMaterials().size()) continue;
      const std::string& name = reader.GetMaterials()[static_cast<std::size_t>(id)].name;
      const bool known = std::any_of(mesh.materials.begin(), mesh.materials.end(),
                                     [&](const MeshMaterial& m) { return m.name == name; });
      if (!known) mesh.materials.push_back({name, {}});
    }
    if (mark.kind == LevelMark::Kind::kSource) {
      // front() below needs at least one position.
      if (mesh.positions.empty()) continue;
      Bounds bounds{mesh.positions.front(), mesh.positions.front()};
      for (const Vec3d& p : mesh.positions) {
        bounds.min = {std::min(bounds.min.x, p.x), std::min(bounds.min.y, p.y),
                      std::min(bounds.min.z, p.z)};
        bounds.max = {std::max(bounds.max.x, p.x), std::max(bounds.max.y, p.y),
                      std::max(bounds.max.z, p.z)};
      }
      // The middle of the bounding box, not the mean of the vertices, so finely divided areas do
      // not pull it: corners (0, 0, 0) and (2, 4, 6) give (1, 2, 3).
      level.sources.push_back({place, mark.name, (bounds.min + bounds.max) * 0.5});
      continue;
    }
    // Sources and unmarked shapes are dealt with by now, so the last branch means a static
    // obstacle.
    mesh.role = mark.kind == LevelMark::Kind::kRoom             ? MeshRole::kRoom
                : mark.kind == LevelMark::Kind::kClientObstacle ? MeshRole::kClientObstacle
                                                                : MeshRole::kStaticObstacle;
    level.meshes.push_back(std::move(mesh));
  }
  return level;
}

}  // namespace tivel::tool
