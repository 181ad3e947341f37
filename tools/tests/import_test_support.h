// Small glTF levels written from a test: meshes, nodes with extras and
// transforms, one buffer, saved as .gltf (buffer embedded or beside it) or
// as .glb.
#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace tivel::tool::testing {

// Builds a glTF document and its binary buffer in memory and writes them in one of three forms.
// AddMesh appends raw vertex and index bytes to buffer_ and records the matching views and
// accessors in json_, so the two must grow together. The adding methods return the index by which
// glTF refers to the new entry, so a material is added before the mesh that uses it, and a mesh
// before its node. The writers work on a copy from Finished(), so one level can be written several
// times.
class GltfLevel {
 public:
  // A mesh of triangles; returns its index.
  int AddMesh(const std::vector<std::array<float, 3>>& positions,
              const std::vector<uint32_t>& indices, int material = -1) {
    // Offsets are taken before the bytes go in. Positions take 12 bytes apiece and indices 4, so
    // the buffer's length stays a multiple of 4 and the next mesh starts aligned, as glTF asks of
    // these component types.
    const std::size_t positionOffset = buffer_.size();
    for (const auto& p : positions) Append(p.data(), sizeof p);
    const std::size_t indexOffset = buffer_.size();
    Append(indices.data(), indices.size() * sizeof(uint32_t));
    // The bounds start from the first position, so a mesh needs at least one. glTF requires min
    // and max on the accessor that POSITION refers to.
    std::array<float, 3> lo = positions.front(), hi = positions.front();
    for (const auto& p : positions) {
      for (int a = 0; a < 3; ++a) lo[a] = std::min(lo[a], p[a]), hi[a] = std::max(hi[a], p[a]);
    }
    const int positionView = View(positionOffset, positions.size() * 12);
    const int indexView = View(indexOffset, indices.size() * 4);
    json_["accessors"].push_back({{"bufferView", positionView},
                                  {"componentType", 5126},
                                  {"count", positions.size()},
                                  {"type", "VEC3"},
                                  {"min", lo},
                                  {"max", hi}});
    json_["accessors"].push_back({{"bufferView", indexView},
                                  {"componentType", 5125},
                                  {"count", indices.size()},
                                  {"type", "SCALAR"}});
    const int accessors = static_cast<int>(json_["accessors"].size());
    // The two accessors just pushed are the last in the list: with 4 there, positions are number 2
    // and indices number 3.
    nlohmann::json primitive = {{"attributes", {{"POSITION", accessors - 2}}},
                                {"indices", accessors - 1}};
    if (material >= 0) primitive["material"] = material;
    json_["meshes"].push_back({{"primitives", {primitive}}});
    return static_cast<int>(json_["meshes"].size()) - 1;
  }

  // A box from min to max, faces wound outward.
  int AddBox(std::array<float, 3> lo, std::array<float, 3> hi, int material = -1) {
    std::vector<std::array<float, 3>> corners;
    // Bit 0 of c picks the x side, bit 1 the y side and bit 2 the z side: corner 5 (binary 101)
    // lies at high x, low y, high z.
    for (int c = 0; c < 8; ++c) {
      corners.push_back({c & 1 ? hi[0] : lo[0], c & 2 ? hi[1] : lo[1], c & 4 ? hi[2] : lo[2]});
    }
    // Two triangles a face share the eight corners, so the surface is closed. Triangle 0, 2, 1
    // turns from +y to +x, which points its normal to -z, out of the bottom. Swapping lo and hi on
    // one axis would turn the faces inward.
    return AddMesh(corners, {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                             2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5},
                   material);
  }

  int AddMaterial(const std::string& name, nlohmann::json extras = nullptr) {
    nlohmann::json material = {{"name", name}};
    if (!extras.is_null()) material["extras"] = extras;
    json_["materials"].push_back(material);
    return static_cast<int>(json_["materials"].size()) - 1;
  }

  // A node; `fields` may give "mesh", "children", "translation", "rotation",
  // "scale", "matrix" and "extras". Root nodes join the scene.
  int AddNode(const std::string& name, nlohmann::json fields = nlohmann::json::object(),
              bool root = true) {
    fields["name"] = name;
    json_["nodes"].push_back(fields);
    const int index = static_cast<int>(json_["nodes"].size()) - 1;
    // A node added with `root` false belongs to the scene only if another node lists its index
    // under "children".
    if (root) json_["scenes"][0]["nodes"].push_back(index);
    return index;
  }

  // A node marked with a "tivel" extras object.
  int AddMarked(const std::string& name, int mesh, nlohmann::json tivel) {
    return AddNode(name, {{"mesh", mesh}, {"extras", {{"tivel", tivel}}}});
  }

  // Lets a test alter the document before it is written. Edits to "asset" and "scene" are lost,
  // since Finished() sets both again.
  nlohmann::json& json() { return json_; }

  // JSON text with the buffer embedded as base64.
  void WriteGltf(const std::string& path) {
    nlohmann::json copy = Finished();
    if (!buffer_.empty()) {
      copy["buffers"] = {{{"byteLength", buffer_.size()},
                          {"uri", "data:application/octet-stream;base64," + Base64()}}};
    }
    std::ofstream(path, std::ios::binary) << copy.dump();
  }

  // JSON text referring to `binName` beside it, which is written too unless
  // `writeBin` is false.
  void WriteGltfWithBin(const std::string& path, const std::string& binName, bool writeBin) {
    nlohmann::json copy = Finished();
    copy["buffers"] = {{{"byteLength", buffer_.size()}, {"uri", binName}}};
    std::ofstream(path, std::ios::binary) << copy.dump();
    if (writeBin) {
      // Keeps the last slash: "out/a.gltf" gives "out/". Without a slash, npos + 1 wraps to 0, so
      // the directory is empty and the buffer goes to the working directory.
      const std::string directory = path.substr(0, path.find_last_of('/') + 1);
      std::ofstream(directory + binName, std::ios::binary)
          .write(reinterpret_cast<const char*>(buffer_.data()),
                 static_cast<std::streamsize>(buffer_.size()));
    }
  }

  void WriteGlb(const std::string& path) {
    nlohmann::json copy = Finished();
    copy["buffers"] = {{{"byteLength", buffer_.size()}}};
    // GLB chunks are padded to a multiple of 4 bytes, JSON with spaces and the buffer with zeros.
    // "byteLength" above holds the length before padding.
    std::string text = copy.dump();
    while (text.size() % 4) text += ' ';
    std::vector<uint8_t> bin = buffer_;
    while (bin.size() % 4) bin.push_back(0);
    std::ofstream out(path, std::ios::binary);
    auto word = [&](uint32_t value) { out.write(reinterpret_cast<const char*>(&value), 4); };
    out.write("glTF", 4);
    word(2);
    // The total counts the 12-byte file header and 8 bytes of header per chunk: 100 bytes of text
    // and 48 of buffer give 176.
    word(static_cast<uint32_t>(12 + 8 + text.size() + 8 + bin.size()));
    word(static_cast<uint32_t>(text.size()));
    out.write("JSON", 4);
    out << text;
    word(static_cast<uint32_t>(bin.size()));
    out.write("BIN\0", 4);
    out.write(reinterpret_cast<const char*>(bin.data()), static_cast<std::streamsize>(bin.size()));
  }

 private:
  void Append(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    buffer_.insert(buffer_.end(), bytes, bytes + size);
  }

  int View(std::size_t offset, std::size_t length) {
    json_["bufferViews"].push_back({{"buffer", 0}, {"byteOffset", offset}, {"byteLength", length}});
    return static_cast<int>(json_["bufferViews"].size()) - 1;
  }

  nlohmann::json Finished() const {
    nlohmann::json copy = json_;
    copy["asset"] = {{"version", "2.0"}};
    copy["scene"] = 0;
    return copy;
  }

  std::string Base64() const {
    static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    // Three bytes make a 24-bit group, written as four digits of 6 bits. At the end, absent bytes
    // count as zero bits and their digits become '=': the single byte 0x01 gives "AQ==".
    for (std::size_t i = 0; i < buffer_.size(); i += 3) {
      uint32_t group = static_cast<uint32_t>(buffer_[i]) << 16;
      if (i + 1 < buffer_.size()) group |= static_cast<uint32_t>(buffer_[i + 1]) << 8;
      if (i + 2 < buffer_.size()) group |= buffer_[i + 2];
      text += digits[(group >> 18) & 63];
      text += digits[(group >> 12) & 63];
      text += i + 1 < buffer_.size() ? digits[(group >> 6) & 63] : '=';
      text += i + 2 < buffer_.size() ? digits[group & 63] : '=';
    }
    return text;
  }

  // One scene with an empty node list is there from the start, so AddNode can push to scenes[0]
  // without a check.
  nlohmann::json json_ = {{"scenes", {{{"nodes", nlohmann::json::array()}}}}};
  std::vector<uint8_t> buffer_;
};

}  // namespace tivel::tool::testing
