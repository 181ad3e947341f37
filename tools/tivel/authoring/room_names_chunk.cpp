// Writing and reading the room-name chunk.
#include "tivel/authoring/room_names_chunk.h"

#include <algorithm>
#include <cstring>

namespace tivel::tool {

namespace {
// Packs the room names of every set into one byte block and unpacks such a block again. The two
// functions mirror each other: a little-endian count, then that many fixed-width fields, set after
// set until the data ends, so the number of sets is not stored. A change to one needs the same
// change in the other.
constexpr std::size_t kNameField = 32;
}

Chunk MakeRoomNamesChunk(const RoomNames& names) {
  std::vector<uint8_t> data;
  for (const std::vector<std::string>& set : names) {
    const auto count = static_cast<uint32_t>(set.size());
    for (int shift = 0; shift < 32; shift += 8)
      data.push_back(static_cast<uint8_t>(count >> shift));
    for (const std::string& name : set) {
      const std::size_t start = data.size();
      data.resize(start + kNameField, 0);
      // Bytes past 32 are dropped. A name of 32 bytes or more fills its field with no closing
      // zero, hence the bounded strnlen in ReadRoomNames.
      std::memcpy(data.data() + start, name.data(), std::min(name.size(), kNameField));
    }
  }
  return MakeChunk(kRoomNamesId, std::move(data));
}

std::optional<RoomNames> ReadRoomNames(std::span<const uint8_t> data) {
  RoomNames names;
  std::size_t at = 0;
  while (at < data.size()) {
    if (data.size() - at < 4) return std::nullopt;
    const uint32_t count =
        static_cast<uint32_t>(data[at]) | static_cast<uint32_t>(data[at + 1]) << 8 |
        static_cast<uint32_t>(data[at + 2]) << 16 | static_cast<uint32_t>(data[at + 3]) << 24;
    at += 4;
    // Dividing what is left bounds the count before anything is allocated: with 70 bytes left, 2
    // names pass and 3 do not.
    if (count > (data.size() - at) / kNameField) return std::nullopt;
    std::vector<std::string>& set = names.emplace_back();
    for (uint32_t i = 0; i < count; ++i, at += kNameField) {
      const char* field = reinterpret_cast<const char*>(data.data() + at);
      set.emplace_back(field, strnlen(field, kNameField));
    }
  }
  return names;
}

}  // namespace tivel::tool
