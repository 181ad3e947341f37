// How nodes and objects say what they are: a "tivel" object in a glTF
// node's extras, or a prefix of the node's or object's name.
#pragma once

#include <string>

#include "tivel/common/json_fields.h"
#include "tivel/import/level_model.h"

namespace tivel::tool {

// "room.NAME", "obstacle.NAME", "door.NAME" or "movable.NAME", "source.PRESET"
// (or "source" alone, for the default source); anything else is unmarked.
LevelMark MarkFromName(const std::string& name);

// The "tivel" object of a node's extras: exactly one of
//   "room": NAME, with "environment": PRESET or null, "parent": ROOM;
//   "obstacle": "static" | "door" | "movable", with "name" and "inRoom": ROOM;
//   "source": PRESET or null.
// `nodeName` names an obstacle that gives no "name". Throws DescriptionError
// naming the field.
LevelMark MarkFromExtras(const JsonField& tivel, const std::string& nodeName);

}  // namespace tivel::tool
