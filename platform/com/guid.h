#pragma once
// 128-bit identifiers of classes, interfaces, categories and type libraries, and their
// registry text form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (RFC 4122 field order).

#include <string>
#include <string_view>

#include "platform/base_types.h"
#include "platform/com/hresult.h"

#pragma GCC visibility push(default)

struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};
using IID = GUID;
using CLSID = GUID;
using CATID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;
using REFCATID = const CATID&;

using OLECHAR = char16_t;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;
using LCID = DWORD;

constexpr bool operator==(const GUID& a, const GUID& b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i) {
    if (a.Data4[i] != b.Data4[i]) return false;
  }
  return true;
}
constexpr bool IsEqualGUID(REFGUID a, REFGUID b) { return a == b; }

inline constexpr GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
inline constexpr IID IID_NULL = GUID_NULL;

// Writes the braced text form and a terminating NUL into `text` (at least 39 characters).
// Returns the number of characters written including the NUL, or 0 when `max_chars` is too
// small.
int StringFromGUID2(REFGUID guid, LPOLESTR text, int max_chars);

// Parses the braced text form (hex digits in either case). Returns NOERROR, or
// CO_E_CLASSSTRING when the text is not a GUID.
HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid);

namespace com {
// The braced, upper-case text form used as registry key names.
std::string GuidToString(REFGUID guid);
// Parses the braced form; false when `text` is anything else.
bool GuidFromString(std::string_view text, GUID* guid);
}  // namespace com

#pragma GCC visibility pop
