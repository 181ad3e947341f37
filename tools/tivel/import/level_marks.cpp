// Marks from extras and from name prefixes.
#include "tivel/import/level_marks.h"

#include <optional>
#include <utility>

namespace tivel::tool {

namespace {

// Turns what a node or object says about itself into a LevelMark, by two independent routes. The
// name route is lenient: a name matching no pattern gives a mark of kind kNone, and it is up to
// the caller what to do with it. The extras route is strict: a field that is unknown, conflicting
// or out of place is refused. In both, a value that was not given stays an empty string.
std::optional<std::string> After(const std::string& name, const std::string& prefix) {
  // A bare prefix such as "room." is no match, so a returned remainder has at least one character.
  if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) {
    return std::nullopt;
  }
  return name.substr(prefix.size());
}

}  // namespace

LevelMark MarkFromName(const std::string& name) {
  using Kind = LevelMark::Kind;
  const std::pair<const char*, Kind> prefixes[] = {{"room.", Kind::kRoom},
                                                   {"obstacle.", Kind::kStaticObstacle},
                                                   {"door.", Kind::kClientObstacle},
                                                   {"movable.", Kind::kClientObstacle},
                                                   {"source.", Kind::kSource}};
  LevelMark mark;
  // Without its dot this name matches no prefix below; the mark's name stays empty, which means
  // the default source.
  if (name == "source") {
    mark.kind = Kind::kSource;
    return mark;
  }
  // No prefix begins another, so their order does not matter. Only one is stripped: "room.door.1"
  // is a room named "door.1".
  for (const auto& [prefix, kind] : prefixes) {
    if (const std::optional<std::string> rest = After(name, prefix)) {
      mark.kind = kind;
      mark.name = *rest;
      return mark;
    }
  }
  return mark;
}

LevelMark MarkFromExtras(const JsonField& tivel, const std::string& nodeName) {
  using Kind = LevelMark::Kind;
  tivel.AllowOnly({"room", "environment", "parent", "obstacle", "name", "inRoom", "source"});
  const std::optional<JsonField> room = tivel.Optional("room");
  const std::optional<JsonField> obstacle = tivel.Optional("obstacle");
  const std::optional<JsonField> source = tivel.Optional("source");
  // Presence is counted, not value: "source": null still counts as the one mark.
  if (int{room.has_value()} + int{obstacle.has_value()} + int{source.has_value()} != 1) {
    tivel.Fail("give exactly one of \"room\", \"obstacle\" and \"source\"");
  }
  auto refuseUnless = [&](bool allowed, const char* key) {
    if (!allowed && tivel.Optional(key)) tivel.Required(key).Fail("does not apply here");
  };
  LevelMark mark;
  refuseUnless(room.has_value(), "environment");
  refuseUnless(room.has_value(), "parent");
  refuseUnless(obstacle.has_value(), "name");
  refuseUnless(obstacle.has_value(), "inRoom");
  if (room) {
    mark.kind = Kind::kRoom;
    mark.name = room->Name();
    if (const std::optional<JsonField> environment = tivel.Optional("environment")) {
      // Null and absent both leave the environment empty; this flag is what tells them apart.
      mark.environmentGiven = true;
      if (!environment->IsNull()) mark.environment = environment->Name();
    }
    if (const std::optional<JsonField> parent = tivel.Optional("parent")) {
      mark.parent = parent->Name();
    }
  } else if (obstacle) {
    const std::string kind = obstacle->String();
    if (kind == "static") {
      mark.kind = Kind::kStaticObstacle;
    } else if (kind == "door" || kind == "movable") {
      mark.kind = Kind::kClientObstacle;
    } else {
      obstacle->Fail("expected \"static\", \"door\" or \"movable\", found \"" + kind + "\"");
    }
    const std::optional<JsonField> name = tivel.Optional("name");
    mark.name = name ? name->String() : nodeName;
    if (const std::optional<JsonField> inRoom = tivel.Optional("inRoom")) {
      mark.inRoom = inRoom->Name();
    }
  } else {
    mark.kind = Kind::kSource;
    if (!source->IsNull()) mark.name = source->Name();
  }
  return mark;
}

}  // namespace tivel::tool
