#pragma once
// Length-prefixed UTF-16 strings (BSTR) and the conversions between them and UTF-8, the
// narrow text of this system.
//
// A BSTR points at the first character; a 32-bit byte length sits just before it and a NUL
// after the last character. A null BSTR is the empty string. The caller frees every BSTR it
// receives with SysFreeString.

#include <string>
#include <string_view>

#include "platform/base_types.h"
#include "platform/com/guid.h"
#include "platform/text/utf.h"

#pragma GCC visibility push(default)

using BSTR = OLECHAR*;

// Copies `length` characters (which may include NULs). Returns nullptr when memory is short
// or the length is beyond the 32-bit byte limit. `text` may be null to get zeroed characters.
BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
// Copies a NUL-terminated string; a null `text` gives nullptr.
BSTR SysAllocString(const OLECHAR* text);
void SysFreeString(BSTR text);
// Characters in the string, 0 for a null BSTR.
UINT SysStringLen(BSTR text);
UINT SysStringByteLen(BSTR text);

// Task memory: blocks one side of an interface allocates and the other frees (the strings of
// OLEVERB and PROPPAGEINFO). CoTaskMemAlloc gives nullptr when memory is short; freeing
// nullptr does nothing.
LPVOID CoTaskMemAlloc(size_t size);
void CoTaskMemFree(LPVOID block);

namespace com {
// A copy of `text` in task memory, NUL-terminated; nullptr when memory is short.
LPOLESTR TaskStringFromUtf8(std::string_view text);
// Invalid sequences become U+FFFD in both directions.
using platform::Utf16ToUtf8;
using platform::Utf8ToUtf16;
// A new BSTR from UTF-8 text; nullptr when memory is short.
BSTR BstrFromUtf8(std::string_view text);
// UTF-8 text of a BSTR; a null BSTR gives "".
std::string Utf8FromBstr(BSTR text);
}  // namespace com

#pragma GCC visibility pop
