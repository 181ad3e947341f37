// Identifier helpers: comparison as 16 raw bytes and the standard braced text.
#pragma once

#include <tivelman/tivelman.h>

namespace tivel {

// Whole 16-byte comparison, as COM compares interface identifiers.
bool GuidEquals(const GUID& a, const GUID& b) noexcept;

// Length of "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" without the terminator.
inline constexpr int kGuidTextLength = 38;

// Writes the 38-character braced upper-case form and a terminating zero into
// `text`, which must hold kGuidTextLength + 1 bytes.
void GuidToText(const GUID& id, char (&text)[kGuidTextLength + 1]) noexcept;

extern const GUID kIidUnknown;
extern const GUID kIidClassFactory;

}  // namespace tivel
