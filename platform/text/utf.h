#pragma once
// Conversions between the platform's two text forms: narrow UTF-8 and wide UTF-16.
// Ill-formed input (stray surrogates, bad UTF-8 bytes) becomes U+FFFD; nothing fails.

#include <string>
#include <string_view>

#pragma GCC visibility push(default)

namespace platform {

std::string Utf16ToUtf8(std::u16string_view text);
std::u16string Utf8ToUtf16(std::string_view text);
// The code points of UTF-8 text.
std::u32string DecodeUtf8(std::string_view text);

}  // namespace platform

#pragma GCC visibility pop
