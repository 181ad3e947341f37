// glTF 2.0 levels: the node graph walked from the scene's roots with every
// transform applied, marked meshes read through checked accessors.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>

#include "tivel/common/file_io.h"
#include "tivel/common/tool_error.h"
#include "tivel/import/gltf_parser.h"
#include "tivel/import/level_marks.h"
#include "tivel/import/level_readers.h"

namespace tivel::tool {

namespace {

// Column-major, as glTF writes matrices.
using Matrix = std::array<double, 16>;

// Far deeper than any level's hierarchy, and shallow enough for the stack.
constexpr int kDeepestNesting = 1000;

// Turns a glTF file into an ImportedLevel of world-space meshes and source points. ReadLevel picks
// a reader by file extension; ReadGltfLevel checks the header, lets tinygltf parse the bytes and
// hands the model to GltfReader. There Walk carries the accumulated matrix down from the roots and
// calls Visit on the nodes it reaches. Visit lets the node's mark decide whether to record a
// source, skip the node or read its mesh, and mesh data is read through Access, which checks byte
// ranges before a pointer is used. CheckedPosition applies the unit scale last, after the
// transform.
constexpr Matrix kIdentity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Element (row, column) sits at [column * 4 + row]. The product applies b first and then a, so a
// parent's matrix goes on the left.
Matrix Multiply(const Matrix& a, const Matrix& b) {
  Matrix product{};
  for (int column = 0; column < 4; ++column) {
    for (int row = 0; row < 4; ++row) {
      double sum = 0;
      for (int k = 0; k < 4; ++k) sum += a[k * 4 + row] * b[column * 4 + k];
      product[column * 4 + row] = sum;
    }
  }
  return product;
}

// Treats p as a point (w = 1), so the translation in m[12] to m[14] is added. The bottom row is
// not read and nothing is divided by w. The origin maps to the translation itself.
Vec3d Transform(const Matrix& m, const Vec3d& p) {
  return {m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12],
          m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13],
          m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14]};
}

// Brings its own leading space so that callers can append it directly: "node 3" becomes node 3
// ("Door"), and an unnamed node stays "node 3".
std::string Quoted(const std::string& name) { return name.empty() ? "" : " (\"" + name + "\")"; }

// Keeps references to the path, model and options, so these must outlive the reader. One reader
// serves one Read call, because Read moves the finished level out.
class GltfReader {
 public:
  GltfReader(const std::string& path, const tinygltf::Model& model, const LevelReadOptions& options)
      : path_(path), model_(model), options_(options) {}

  ImportedLevel Read() {
    std::vector<int> roots;
    if (!model_.scenes.empty()) {
      // A negative defaultScene means that the file names none; the first scene is taken then.
      const int scene = model_.defaultScene >= 0 ? model_.defaultScene : 0;
      if (scene >= static_cast<int>(model_.scenes.size())) {
        Fail("scene " + std::to_string(scene), "is not among the file's scenes");
      }
      roots = model_.scenes[static_cast<std::size_t>(scene)].nodes;
    } else {
      // Without scenes, every node that is nobody's child is a root.
      std::vector<bool> child(model_.nodes.size());
      for (const tinygltf::Node& node : model_.nodes) {
        for (const int c : node.children) {
          // An index outside the node list is passed over here only to keep the write in bounds.
          // Walk reports it, with the parent's place, when it gets to that parent.
          if (c >= 0 && c < static_cast<int>(child.size()))
            child[static_cast<std::size_t>(c)] = true;
        }
      }
      for (std::size_t i = 0; i < child.size(); ++i) {
        if (!child[i]) roots.push_back(static_cast<int>(i));
      }
    }
    // Sized once, before the first Walk: Walk keeps a reference to its node's entry across the
    // recursion, and a later resize would leave that reference dangling.
    state_.assign(model_.nodes.size(), kUnseen);
    level_.path = path_;
    for (const int root : roots) Walk(root, kIdentity, "the scene", 0);
    return std::move(level_);
  }

 private:
  // kOnPath marks the current node and its ancestors, kDone a node whose whole subtree has been
  // visited. Keeping the two apart lets Walk tell a cycle from a node with two parents.
  enum : uint8_t { kUnseen, kOnPath, kDone };

  // Begins the message with the path, which is the prefix ReadGltfLevel looks for to avoid adding
  // it twice.
  [[noreturn]] void Fail(const std::string& place, const std::string& message) const {
    throw ToolError(path_ + ": " + place + ": " + message);
  }

  // The index must already be checked against the node list; the lookup here does not check it.
  std::string NodePlace(int index) const {
    return "node " + std::to_string(index) +
           Quoted(model_.nodes[static_cast<std::size_t>(index)].name);
  }

  // Depth first, with the nodes on the current path marked, so that a node
  // that is its own ancestor is found and not followed for ever.
  void Walk(int index, const Matrix& parentWorld, const std::string& from, int depth) {
    // The marks on the path stop cycles but not a long chain without one, and each level costs a
    // stack frame. Roots have depth 0, so depth 1000 still passes and 1001 fails.
    if (depth > kDeepestNesting) {
      Fail(from, "nodes nest deeper than " + std::to_string(kDeepestNesting) + " levels");
    }
    // This index has no node to name, so the message gives the place that refers to it. The check
    // must come before the index is used on state_ or the nodes.
    if (index < 0 || index >= static_cast<int>(model_.nodes.size())) {
      Fail(from, "refers to node " + std::to_string(index) + ", but the file has " +
                     std::to_string(model_.nodes.size()) + " nodes");
    }
    uint8_t& state = state_[static_cast<std::size_t>(index)];
    // With A -> B -> A, the second arrival at A finds kOnPath. With B and C both listing D, the
    // second arrival at D finds kDone. Accepting the latter would import D's mesh twice.
    if (state == kOnPath) Fail(NodePlace(index), "is its own ancestor: the node graph has a cycle");
    if (state == kDone) Fail(NodePlace(index), "is reached twice: a glTF node has one parent");
    state = kOnPath;
    const tinygltf::Node& node = model_.nodes[static_cast<std::size_t>(index)];
    const Matrix world = Multiply(parentWorld, LocalMatrix(index));
    // The node is visited before its children, so meshes and sources come out parents first. What
    // Visit decides does not stop the descent: children of a source or of an unmarked node are
    // still walked.
    Visit(index, world);
    for (const int child : node.children) Walk(child, world, NodePlace(index), depth + 1);
    state = kDone;
  }

  // Gives the node's transform relative to its parent. A matrix, when present, is used alone;
  // otherwise translation, rotation and scale are combined, with an empty one counting as
  // identity.
  Matrix LocalMatrix(int index) const {
    const tinygltf::Node& node = model_.nodes[static_cast<std::size_t>(index)];
    // Empty means not given and passes. Any other length is refused because the code below indexes
    // these vectors, and copies the matrix into 16 slots, without checking again.
    auto checkFinite = [&](const std::vector<double>& values, std::size_t size, const char* what) {
      if (!values.empty() && values.size() != size) {
        Fail(NodePlace(index), std::string(what) + " needs " + std::to_string(size) + " numbers");
      }
      for (const double v : values) {
        if (!std::isfinite(v)) Fail(NodePlace(index), std::string(what) + " is not finite");
      }
    };
    checkFinite(node.matrix, 16, "its matrix");
    checkFinite(node.translation, 3, "its translation");
    checkFinite(node.rotation, 4, "its rotation");
    checkFinite(node.scale, 3, "its scale");
    if (!node.matrix.empty()) {
      Matrix m;
      std::copy(node.matrix.begin(), node.matrix.end(), m.begin());
      return m;
    }
    // T * R * S.
    double qx = 0, qy = 0, qz = 0, qw = 1;
    if (!node.rotation.empty()) {
      qx = node.rotation[0], qy = node.rotation[1], qz = node.rotation[2], qw = node.rotation[3];
      const double length = std::sqrt(qx * qx + qy * qy + qz * qz + qw * qw);
      // The matrix below is a rotation only for a unit quaternion, so (0, 0, 0, 2) is first
      // reduced to (0, 0, 0, 1). Length 0 must fail before the division.
      if (!(length > 0)) Fail(NodePlace(index), "its rotation is not a rotation (length 0)");
      qx /= length, qy /= length, qz /= length, qw /= length;
    }
    const double sx = node.scale.empty() ? 1 : node.scale[0];
    const double sy = node.scale.empty() ? 1 : node.scale[1];
    const double sz = node.scale.empty() ? 1 : node.scale[2];
    Matrix m{1 - 2 * (qy * qy + qz * qz),
             2 * (qx * qy + qz * qw),
             2 * (qx * qz - qy * qw),
             0,
             2 * (qx * qy - qz * qw),
             1 - 2 * (qx * qx + qz * qz),
             2 * (qy * qz + qx * qw),
             0,
             2 * (qx * qz + qy * qw),
             2 * (qy * qz - qx * qw),
             1 - 2 * (qx * qx + qy * qy),
             0,
             0,
             0,
             0,
             1};
    // Scaling the columns applies the scale before the rotation. With a quarter turn about z and
    // scale (2, 1, 1), column 0 goes from (0, 1, 0) to (0, 2, 0), so the point (1, 0, 0) lands on
    // (0, 2, 0). The translation is set afterwards and stays unscaled.
    for (int row = 0; row < 3; ++row) m[0 + row] *= sx, m[4 + row] *= sy, m[8 + row] *= sz;
    if (!node.translation.empty()) {
      m[12] = node.translation[0], m[13] = node.translation[1], m[14] = node.translation[2];
    }
    return m;
  }

  // The "tivel" object of a node's extras, or its name, or its mesh's name.
  LevelMark MarkOf(int index) const {
    const tinygltf::Node& node = model_.nodes[static_cast<std::size_t>(index)];
    if (!node.extras_json_string.empty()) {
      // With exceptions turned off, text that does not parse gives a discarded value. That is no
      // object, so the names decide the mark instead.
      const nlohmann::json extras = nlohmann::json::parse(node.extras_json_string, nullptr, false);
      if (extras.is_object() && extras.contains("tivel")) {
        try {
          // A "tivel" object settles the mark: the return skips the lookup by node and mesh name
          // below.
          return MarkFromExtras(
              JsonField(extras["tivel"], "nodes[" + std::to_string(index) + "].extras.tivel"),
              node.name);
        } catch (const DescriptionError& error) {
          Fail(NodePlace(index), error.what());
        }
      }
    }
    LevelMark mark = MarkFromName(node.name);
    // The mesh's name counts only when the node's own name carries no mark. The index is checked
    // here too, since MarkOf runs before Visit's own range check.
    if (mark.kind == LevelMark::Kind::kNone && node.mesh >= 0 &&
        node.mesh < static_cast<int>(model_.meshes.size())) {
      mark = MarkFromName(model_.meshes[static_cast<std::size_t>(node.mesh)].name);
    }
    return mark;
  }

  void Visit(int index, const Matrix& world) {
    const tinygltf::Node& node = model_.nodes[static_cast<std::size_t>(index)];
    LevelMark mark = MarkOf(index);
    using Kind = LevelMark::Kind;
    // A source is just the node's origin in the world, which is the translation column of its
    // matrix. A mesh on the same node is not read.
    if (mark.kind == Kind::kSource) {
      level_.sources.push_back(
          {NodePlace(index), mark.name,
           CheckedPosition(Transform(world, {}), options_.scale, NodePlace(index))});
      return;
    }
    if (mark.kind == Kind::kNone) {
      // Unmarked nodes are dropped unless the options turn them into obstacles, and even then a
      // node without a mesh, such as a grouping node, is passed over quietly.
      if (!options_.unmarkedAsObstacles || node.mesh < 0) return;
      mark.kind = Kind::kStaticObstacle;
      mark.name = node.name.empty() ? "node " + std::to_string(index) : node.name;
    }
    // Only marked nodes can get here without a mesh, as unmarked ones returned above.
    if (node.mesh < 0) Fail(NodePlace(index), "is marked as a room or obstacle but has no mesh");
    if (node.mesh >= static_cast<int>(model_.meshes.size())) {
      Fail(NodePlace(index), "refers to mesh " + std::to_string(node.mesh) + ", but the file has " +
                                 std::to_string(model_.meshes.size()) + " meshes");
    }
    LevelMesh mesh;
    mesh.place = NodePlace(index);
    mesh.role = mark.kind == Kind::kRoom
                    ? MeshRole::kRoom
                    : (mark.kind == Kind::kClientObstacle ? MeshRole::kClientObstacle
                                                          : MeshRole::kStaticObstacle);
    mesh.mark = mark;
    ReadMesh(node.mesh, world, mesh);
    level_.meshes.push_back(std::move(mesh));
  }

  // An accessor's elements, checked to lie inside its buffer.
  struct Elements {
    // Points into the model's own buffer and copies nothing, so it is valid only while the model
    // lives.
    const unsigned char* first = nullptr;
    std::size_t stride = 0;
    std::size_t count = 0;
    int componentType = 0;
  };

  // Follows accessor, buffer view and buffer in turn, checking each index before using it, then
  // checks the byte range. Callers may read count elements, each of the size given by the type and
  // componentType, without further bounds checks.
  Elements Access(int accessorIndex, int type, const std::string& place) const {
    const std::string where = place + ": accessor " + std::to_string(accessorIndex);
    if (accessorIndex < 0 || accessorIndex >= static_cast<int>(model_.accessors.size())) {
      Fail(place, "refers to accessor " + std::to_string(accessorIndex) + ", but the file has " +
                      std::to_string(model_.accessors.size()));
    }
    const tinygltf::Accessor& accessor = model_.accessors[static_cast<std::size_t>(accessorIndex)];
    if (accessor.sparse.isSparse) Fail(where, "is sparse, which the importer does not read");
    if (accessor.type != type) Fail(where, "has the wrong type for what it holds");
    if (accessor.bufferView < 0 ||
        accessor.bufferView >= static_cast<int>(model_.bufferViews.size())) {
      Fail(where, "refers to buffer view " + std::to_string(accessor.bufferView) +
                      ", but the file has " + std::to_string(model_.bufferViews.size()));
    }
    const tinygltf::BufferView& view =
        model_.bufferViews[static_cast<std::size_t>(accessor.bufferView)];
    if (view.buffer < 0 || view.buffer >= static_cast<int>(model_.buffers.size())) {
      Fail(where, "its buffer view refers to buffer " + std::to_string(view.buffer) +
                      ", but the file has " + std::to_string(model_.buffers.size()));
    }
    const std::vector<unsigned char>& data =
        model_.buffers[static_cast<std::size_t>(view.buffer)].data;
    // Subtracting instead of adding offset and length keeps huge values from wrapping round. With
    // 100 bytes, offset 90 and length 20, 20 exceeds the 10 bytes left and fails.
    if (view.byteOffset > data.size() || view.byteLength > data.size() - view.byteOffset) {
      Fail(where, "its buffer view reaches past the end of buffer " + std::to_string(view.buffer));
    }
    const int componentSize =
        tinygltf::GetComponentSizeInBytes(static_cast<uint32_t>(accessor.componentType));
    const int components = tinygltf::GetNumComponentsInType(static_cast<uint32_t>(accessor.type));
    const int stride = accessor.ByteStride(view);
    // tinygltf's helpers answer -1 for a type or stride they cannot resolve, which must not reach
    // the casts to size_t below. A view without a stride of its own gets the packed element size.
    if (componentSize <= 0 || components <= 0 || stride <= 0) {
      Fail(where, "has a component type or stride that does not fit its type");
    }
    const auto elementSize =
        static_cast<std::size_t>(componentSize) * static_cast<std::size_t>(components);
    Elements elements{data.data() + view.byteOffset + accessor.byteOffset,
                      static_cast<std::size_t>(stride), accessor.count, accessor.componentType};
    // Must return before the test below, where count - 1 would wrap round for an empty accessor.
    if (accessor.count == 0) return elements;
    // The last element starts at (count - 1) * stride and needs only elementSize bytes, not a full
    // stride. With 12-byte elements, stride 16 and a view of 44 bytes, (44 - 12) / 16 = 2, so
    // three elements fit and a fourth fails. Dividing avoids a product that could overflow.
    if (accessor.byteOffset > view.byteLength ||
        elementSize > view.byteLength - accessor.byteOffset ||
        (accessor.count - 1) >
            (view.byteLength - accessor.byteOffset - elementSize) / elements.stride) {
      Fail(where, "reaches past the end of its buffer view");
    }
    return elements;
  }

  // Appends the mesh's primitives to one vertex list and one triangle list, in world space. Visit
  // has already checked meshIndex.
  void ReadMesh(int meshIndex, const Matrix& world, LevelMesh& mesh) const {
    const tinygltf::Mesh& source = model_.meshes[static_cast<std::size_t>(meshIndex)];
    for (std::size_t p = 0; p < source.primitives.size(); ++p) {
      const tinygltf::Primitive& primitive = source.primitives[p];
      const std::string place = mesh.place + ": mesh " + std::to_string(meshIndex) +
                                Quoted(source.name) + " primitive " + std::to_string(p);
      // glTF takes a primitive without a mode as triangles; a negative mode stands for none given.
      const int mode = primitive.mode < 0 ? TINYGLTF_MODE_TRIANGLES : primitive.mode;
      if (mode != TINYGLTF_MODE_TRIANGLES && mode != TINYGLTF_MODE_TRIANGLE_STRIP &&
          mode != TINYGLTF_MODE_TRIANGLE_FAN) {
        continue;  // points and lines bound no volume
      }
      const auto position = primitive.attributes.find("POSITION");
      if (position == primitive.attributes.end()) Fail(place, "has no POSITION attribute");
      const Elements positions = Access(position->second, TINYGLTF_TYPE_VEC3, place);
      // The copy below takes 12 bytes per vertex as three floats. Access has only proved room for
      // whatever component type the accessor declares, so another type must be refused first.
      if (positions.componentType != TINYGLTF_COMPONENT_TYPE_FLOAT) {
        Fail(place, "its positions are not floats");
      }
      // Indices in the file count from the primitive's own first vertex. If an earlier primitive
      // left 8 vertices, base is 8 and index 2 becomes 10. The test subtracts so that the sum
      // cannot overflow 32 bits.
      const auto base = static_cast<uint32_t>(mesh.positions.size());
      if (positions.count > std::numeric_limits<uint32_t>::max() - base)
        Fail(place, "has too many vertices");
      for (std::size_t i = 0; i < positions.count; ++i) {
        float xyz[3];
        // Copied bytewise because the buffer's offsets need not be aligned for a float.
        std::memcpy(xyz, positions.first + i * positions.stride, sizeof xyz);
        mesh.positions.push_back(
            CheckedPosition(Transform(world, {xyz[0], xyz[1], xyz[2]}), options_.scale, place));
      }
      std::vector<uint32_t> indices;
      if (primitive.indices >= 0) {
        const Elements list = Access(primitive.indices, TINYGLTF_TYPE_SCALAR, place);
        for (std::size_t i = 0; i < list.count; ++i) {
          const unsigned char* at = list.first + i * list.stride;
          uint32_t value = 0;
          if (list.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE) {
            value = *at;
          } else if (list.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT) {
            uint16_t v;
            std::memcpy(&v, at, sizeof v);
            value = v;
          } else if (list.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT) {
            std::memcpy(&value, at, sizeof value);
          } else {
            Fail(place, "its indices are not unsigned integers");
          }
          // Compared with this primitive's own count before base is added; otherwise a bad index
          // could land on a vertex of another primitive.
          if (value >= positions.count) {
            Fail(place, "index " + std::to_string(value) + " is out of range: the primitive has " +
                            std::to_string(positions.count) + " vertices");
          }
          indices.push_back(base + value);
        }
      } else {
        // Without an index list, the vertices are used in the order they are stored.
        for (uint32_t i = 0; i < positions.count; ++i) indices.push_back(base + i);
      }
      AddTriangles(mode, indices, mesh);
      // One entry for each primitive that was read. Skipped points and lines leave none, so
      // positions in this list need not match primitive numbers in the file.
      mesh.materials.push_back(MaterialOf(primitive.material, place));
    }
  }

  // Turns the three triangle modes into separate triangles. The loops compare i + 2 or i + 1 with
  // the size, since subtracting from the unsigned size of a short list would wrap round. Indices
  // left over at the end make no triangle.
  static void AddTriangles(int mode, const std::vector<uint32_t>& indices, LevelMesh& mesh) {
    if (mode == TINYGLTF_MODE_TRIANGLES) {
      for (std::size_t i = 0; i + 2 < indices.size(); i += 3) {
        mesh.triangles.push_back({indices[i], indices[i + 1], indices[i + 2]});
      }
    } else if (mode == TINYGLTF_MODE_TRIANGLE_STRIP) {
      for (std::size_t i = 0; i + 2 < indices.size(); ++i) {
        if (i % 2 == 0) {
          mesh.triangles.push_back({indices[i], indices[i + 1], indices[i + 2]});
        } else {
          // Every second triangle of a strip runs the other way round, so its first two corners
          // are swapped to keep the faces on one side. The strip 0 1 2 3 gives (0, 1, 2) and (2,
          // 1, 3).
          mesh.triangles.push_back({indices[i + 1], indices[i], indices[i + 2]});
        }
      }
    } else {
      // All triangles of a fan share the first vertex: 0 1 2 3 gives (0, 1, 2) and (0, 2, 3).
      for (std::size_t i = 1; i + 1 < indices.size(); ++i) {
        mesh.triangles.push_back({indices[0], indices[i], indices[i + 1]});
      }
    }
  }

  MeshMaterial MaterialOf(int index, const std::string& place) const {
    // A primitive without a material still gets an entry, with neither name nor preset.
    if (index < 0) return {};
    if (index >= static_cast<int>(model_.materials.size())) {
      Fail(place, "refers to material " + std::to_string(index) + ", but the file has " +
                      std::to_string(model_.materials.size()));
    }
    const tinygltf::Material& material = model_.materials[static_cast<std::size_t>(index)];
    // The preset stays empty unless the extras name one. The material's name is kept in any case,
    // as the map file can assign a preset by name.
    MeshMaterial result{material.name, {}};
    const nlohmann::json extras =
        nlohmann::json::parse(material.extras_json_string, nullptr, false);
    if (extras.is_object() && extras.contains("tivel")) {
      try {
        const JsonField tivel(extras["tivel"],
                              "materials[" + std::to_string(index) + "].extras.tivel");
        tivel.AllowOnly({"material"});
        result.preset = tivel.Required("material").Name();
      } catch (const DescriptionError& error) {
        Fail(place, error.what());
      }
    }
    return result;
  }

  const std::string& path_;
  const tinygltf::Model& model_;
  const LevelReadOptions& options_;
  std::vector<uint8_t> state_;
  ImportedLevel level_;
};

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string Lower(std::string text) {
  // The cast to unsigned char matters: tolower is undefined for the negative values that a plain
  // char can hold.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The importer needs no pixels; an image is accepted and left undecoded.
bool SkipImage(tinygltf::Image*, const int, std::string*, std::string*, int, int,
               const unsigned char*, int, void*) {
  return true;
}

// tinygltf's messages end in newlines and may hold several lines.
std::string FirstLine(const std::string& text) {
  // Without a newline, find gives npos and substr takes the whole text. A text that starts with a
  // newline leaves an empty line and so gets the stock message.
  const std::string line = text.substr(0, text.find('\n'));
  return line.empty() ? "the glTF parser gave no reason" : line;
}

}  // namespace

// Scales first and snaps afterwards, so the rounding works in the units that are written out.
// Throws for a result that is not finite or is out of range.
Vec3d CheckedPosition(const Vec3d& position, double scale, const std::string& place) {
  // Transforms leave rounding dust (1e-16 for 0, 2.9999999 for 3) that a
  // designer editing the description should not have to read.
  auto snap = [](double c) {
    // The value rounded to five decimals is taken only if it differs by no more than 1e-7, or that
    // share of a value above 1. So 2.99999999 becomes 3, while 0.123456 is 4e-6 from 0.12346 and
    // stays as it is. NaN fails the comparison and passes through to the check below.
    const double snapped = std::round(c * 1.0e5) / 1.0e5;
    return std::fabs(snapped - c) <= 1.0e-7 * std::max(1.0, std::fabs(c)) ? snapped : c;
  };
  const Vec3d product = position * scale;
  const Vec3d scaled{snap(product.x), snap(product.y), snap(product.z)};
  for (const double c : {scaled.x, scaled.y, scaled.z}) {
    // Must come before the range test, which NaN would slip through because it compares as false.
    if (!std::isfinite(c)) throw ToolError(place + ": a position is not finite");
    if (std::fabs(c) > kLargestCoordinate) {
      throw ToolError(place + ": the position " + PositionText(scaled) +
                      " lies farther than 1e+06 from the origin, beyond what the scene file "
                      "resolves");
    }
  }
  return scaled;
}

ImportedLevel ReadGltfLevel(const std::string& path, const LevelReadOptions& options) {
  const std::vector<uint8_t> bytes = ReadBinaryFile(path);
  // Content and extension must agree, so a misnamed file gets a plain message instead of a parser
  // error. The size test keeps memcmp inside a file shorter than four bytes.
  const bool binary = bytes.size() >= 4 && std::memcmp(bytes.data(), "glTF", 4) == 0;
  const bool namedBinary = EndsWith(Lower(path), ".glb");
  if (namedBinary && !binary) {
    throw ToolError(path + ": not a binary glTF file: it does not begin with \"glTF\"");
  }
  if (!namedBinary && binary) {
    throw ToolError(path + ": a binary glTF file named as JSON text; name it .glb");
  }
  // The parser takes the length as an unsigned int, and the casts below would cut a larger size
  // short.
  if (bytes.size() > std::numeric_limits<unsigned int>::max()) {
    throw ToolError(path + ": too large for the glTF parser");
  }
  tinygltf::TinyGLTF loader;
  // Must be set before loading: MarkOf and MaterialOf read the extras from the JSON text that
  // tinygltf keeps only with this setting.
  loader.SetStoreOriginalJSONForExtrasAndExtensions(true);
  loader.SetImageLoader(SkipImage, nullptr);
  tinygltf::Model model;
  std::string error, warning;
  // External buffers named by relative paths are looked up from the level file's own folder.
  const std::string directory = std::filesystem::path(path).parent_path().string();
  const bool loaded =
      binary ? loader.LoadBinaryFromMemory(&model, &error, &warning, bytes.data(),
                                           static_cast<unsigned int>(bytes.size()), directory)
             : loader.LoadASCIIFromString(&model, &error, &warning,
                                          reinterpret_cast<const char*>(bytes.data()),
                                          static_cast<unsigned int>(bytes.size()), directory);
  if (!loaded) throw ToolError(path + ": " + FirstLine(error));
  // rfind from position 0 is a prefix test: "2.0" and "2.1" pass, "1.0" and an empty version do
  // not.
  if (model.asset.version.rfind("2.", 0) != 0) {
    throw ToolError(path + ": is glTF " + model.asset.version + "; the importer reads glTF 2.0");
  }
  // The ToolErrors below carry the place; ReadLevel's callers add nothing.
  try {
    return GltfReader(path, model, options).Read();
  } catch (const ToolError& error) {
    const std::string message = error.what();
    // Messages from Fail already begin with the path and go on unchanged. Those from
    // CheckedPosition begin with the node's place and get the path added here.
    if (message.rfind(path + ": ", 0) == 0) throw;
    throw ToolError(path + ": " + message);
  }
}

// The extension alone picks the reader, whatever its case: "Hall.GLB" is read as glTF.
ImportedLevel ReadLevel(const std::string& path, const LevelReadOptions& options) {
  const std::string lower = Lower(path);
  if (EndsWith(lower, ".gltf") || EndsWith(lower, ".glb")) return ReadGltfLevel(path, options);
  if (EndsWith(lower, ".obj")) return ReadObjLevel(path, options);
  throw ToolError(path + ": expected a .gltf, .glb or .obj file");
}

}  // namespace tivel::tool
