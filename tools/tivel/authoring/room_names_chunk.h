// The tool's own top-level chunk (kRoomNamesId): the names of the rooms of every
// geometry set, so that info, query, render and demo can show them. The
// manager skips chunks that it does not know.
//
// Layout: for each geometry set in file order, the room count R (int32),
// then R name fields of 32 bytes (zero-padded, as the "nams" fields).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "authoring/scene_writer.h"

namespace tivel::tool {

using RoomNames = std::vector<std::vector<std::string>>;  // [set][room]

Chunk MakeRoomNamesChunk(const RoomNames& names);

// The names, or none when the data does not hold the layout above.
std::optional<RoomNames> ReadRoomNames(std::span<const uint8_t> data);

}  // namespace tivel::tool
