/*
 * Allocates, measures and frees length-prefixed UTF-16 strings and plain task-memory blocks, and
 * converts between them and UTF-8. All BSTRs made here come from one allocating function, so the
 * others can find the length and the start of the block at fixed distances before the characters.
 * The two kinds of memory must not be mixed: a BSTR's block begins 8 bytes before its pointer, a
 * task string's at the pointer itself.
 */
#include "platform/com/bstr.h"

#include <cstdlib>
#include <cstring>

namespace {
// The byte length sits in the 4 bytes just before the characters, at the end of an 8-byte
// header, so the characters keep the 8-byte alignment of the allocation.
constexpr size_t kHeaderBytes = 8;
// Doubled, this is 0x7FFFFFE0 bytes, which fits the 32-bit length field.
constexpr UINT kMaxCharacters = 0x3FFFFFF0u;

uint32_t* LengthField(BSTR text) {
  return reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(text) - sizeof(uint32_t));
}
}  // namespace

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
  if (length > kMaxCharacters) return nullptr;
  // Three characters take 8 + (3 + 1) x 2 = 16 bytes, while the length field holds 6: the NUL is
  // not counted.
  size_t bytes = kHeaderBytes + (static_cast<size_t>(length) + 1) * sizeof(OLECHAR);
  char* block = static_cast<char*>(std::malloc(bytes));
  if (block == nullptr) return nullptr;
  BSTR result = reinterpret_cast<BSTR>(block + kHeaderBytes);
  *LengthField(result) = static_cast<uint32_t>(length * sizeof(OLECHAR));
  if (text != nullptr) {
    std::memcpy(result, text, length * sizeof(OLECHAR));
  } else {
    std::memset(result, 0, length * sizeof(OLECHAR));
  }
  result[length] = 0;
  return result;
}

BSTR SysAllocString(const OLECHAR* text) {
  if (text == nullptr) return nullptr;
  size_t length = 0;
  while (text[length] != 0) {
    if (length >= kMaxCharacters) return nullptr;
    ++length;
  }
  return SysAllocStringLen(text, static_cast<UINT>(length));
}

void SysFreeString(BSTR text) {
  if (text == nullptr) return;
  std::free(reinterpret_cast<char*>(text) - kHeaderBytes);
}

UINT SysStringLen(BSTR text) { return text == nullptr ? 0 : *LengthField(text) / sizeof(OLECHAR); }

UINT SysStringByteLen(BSTR text) { return text == nullptr ? 0 : *LengthField(text); }

namespace com {

BSTR BstrFromUtf8(std::string_view text) {
  std::u16string wide = Utf8ToUtf16(text);
  // Tested before the cast, which could otherwise cut a huge size down to a small one.
  if (wide.size() > kMaxCharacters) return nullptr;
  return SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}

std::string Utf8FromBstr(BSTR text) {
  if (text == nullptr) return {};
  // Uses the stored length, so embedded NULs are kept.
  return Utf16ToUtf8(std::u16string_view(text, SysStringLen(text)));
}

}  // namespace com

// A zero size still allocates a byte, so nullptr means failure alone.
LPVOID CoTaskMemAlloc(size_t size) { return std::malloc(size == 0 ? 1 : size); }

void CoTaskMemFree(LPVOID block) { std::free(block); }

namespace com {

LPOLESTR TaskStringFromUtf8(std::string_view text) {
  const std::u16string wide = Utf8ToUtf16(text);
  auto* copy = static_cast<LPOLESTR>(CoTaskMemAlloc((wide.size() + 1) * sizeof(OLECHAR)));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, wide.data(), wide.size() * sizeof(OLECHAR));
  copy[wide.size()] = 0;
  return copy;
}

}  // namespace com
