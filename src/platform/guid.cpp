// Identifier helpers shared by the manager and the server module.
#include "platform/guid.h"

#include <cstring>

namespace tivel {

const GUID kIidUnknown = {0x00000000u, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const GUID kIidClassFactory = {0x00000001u, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

bool GuidEquals(const GUID& a, const GUID& b) noexcept {
  // The fields of a GUID fill its 16 bytes without padding, so equal identifiers have equal bytes.
  return std::memcmp(&a, &b, sizeof(GUID)) == 0;
}

void GuidToText(const GUID& id, char (&text)[kGuidTextLength + 1]) noexcept {
  static constexpr char kHex[] = "0123456789ABCDEF";
  char* out = text;
  auto put = [&out](uint64_t value, int digits) {
    // Highest digit first, keeping leading zeros: four digits use shifts 12, 8, 4 and 0, so 0xC0
    // gives 00C0.
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
      *out++ = kHex[(value >> shift) & 0xF];
  };
  *out++ = '{';
  put(id.Data1, 8);
  *out++ = '-';
  put(id.Data2, 4);
  *out++ = '-';
  put(id.Data3, 4);
  *out++ = '-';
  // Data4 is written byte by byte in array order, its first two bytes forming the fourth group.
  put(id.Data4[0], 2);
  put(id.Data4[1], 2);
  *out++ = '-';
  for (int i = 2; i < 8; ++i) put(id.Data4[i], 2);
  *out++ = '}';
  *out = '\0';
}

}  // namespace tivel
