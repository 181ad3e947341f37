// The scene reader: fills scene tables from a byte source that holds a
// RIFF scene.
#pragma once

#include "format/byte_source.h"
#include "scene/scene_tables.h"

namespace tivel {

// Reads the header, the versions, the single records, the preset lists, the
// geometry sets and, after a read without fault, the prepared box
// hierarchies (unchecked) into `tables`, which must be empty. S_OK, MGR_E_FORMAT,
// MGR_E_VERSION or E_OUTOFMEMORY. A failed read does not roll back: what was
// read before the failure stays in the tables, and arrays under way keep
// zero bytes where nothing was read.
HRESULT ReadSceneTables(SceneTables& tables, ByteSource& source) noexcept;

}  // namespace tivel
