/*
 * Converts GUIDs to and from their braced text. The narrow-character pair in namespace com does
 * the formatting and parsing, and the two global functions wrap it for UTF-16 callers, adding the
 * null, buffer-size and character checks that this needs.
 */
#include "platform/com/guid.h"

#include <cstdio>

namespace com {

std::string GuidToString(REFGUID guid) {
  // The text takes 38 characters and a NUL. The first two bytes of Data4 form the fourth group:
  // CATID_SafeForScripting gives {7DD95801-9882-11CF-9FA9-00AA006C42C4}.
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0],
                guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                guid.Data4[6], guid.Data4[7]);
  return text;
}

namespace {
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads `digits` hex digits at text[pos]; false when one is not a hex digit.
bool ReadHex(std::string_view text, size_t pos, int digits, uint32_t* value) {
  // No bounds check here: the caller must have verified the length. Each digit shifts the earlier
  // ones up four bits, so "2F" gives 2 * 16 + 15 = 47.
  uint32_t result = 0;
  for (int i = 0; i < digits; ++i) {
    int v = HexValue(text[pos + i]);
    if (v < 0) return false;
    result = (result << 4) | static_cast<uint32_t>(v);
  }
  *value = result;
  return true;
}
}  // namespace

bool GuidFromString(std::string_view text, GUID* guid) {
  // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}: 38 characters.
  if (text.size() != 38 || text[0] != '{' || text[37] != '}' || text[9] != '-' || text[14] != '-' ||
      text[19] != '-' || text[24] != '-') {
    return false;
  }
  // Parsed into a local, so the caller's GUID stays unchanged when a later digit turns out bad.
  GUID result{};
  uint32_t value = 0;
  if (!ReadHex(text, 1, 8, &value)) return false;
  result.Data1 = value;
  if (!ReadHex(text, 10, 4, &value)) return false;
  result.Data2 = static_cast<uint16_t>(value);
  if (!ReadHex(text, 15, 4, &value)) return false;
  result.Data3 = static_cast<uint16_t>(value);
  // The step from 22 to 25 skips the hyphen at 24.
  const size_t byte_positions[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (int i = 0; i < 8; ++i) {
    if (!ReadHex(text, byte_positions[i], 2, &value)) return false;
    result.Data4[i] = static_cast<uint8_t>(value);
  }
  *guid = result;
  return true;
}

}  // namespace com

int StringFromGUID2(REFGUID guid, LPOLESTR text, int max_chars) {
  if (text == nullptr || max_chars < 39) return 0;
  std::string narrow = com::GuidToString(guid);
  for (size_t i = 0; i < narrow.size(); ++i) text[i] = static_cast<OLECHAR>(narrow[i]);
  text[narrow.size()] = 0;
  return static_cast<int>(narrow.size() + 1);
}

HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid) {
  if (text == nullptr || clsid == nullptr) return CO_E_CLASSSTRING;
  std::string narrow;
  for (size_t i = 0; text[i] != 0; ++i) {
    // Characters above 0x7f are refused before the narrowing cast, which would otherwise turn
    // U+0141 into "A". The index limit ends the scan of overlong text early.
    if (i > 40 || text[i] > 0x7f) return CO_E_CLASSSTRING;
    narrow.push_back(static_cast<char>(text[i]));
  }
  return com::GuidFromString(narrow, clsid) ? NOERROR : CO_E_CLASSSTRING;
}
