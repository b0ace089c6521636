/*
 * Implements byte-based searching, slicing and formatting over one std::string, with int
 * positions, -1 for no match and out-of-range values pulled into range instead of throwing. Clamp
 * does that for the forward searches and the slices. Slices return new strings, while the case,
 * trim, format and load methods rewrite text_ in place. Because positions count bytes, a slice can
 * cut a multi-byte UTF-8 character in two.
 */
#include "platform/afx/cstring.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/afx/module.h"

namespace {
size_t Clamp(int value, size_t limit) {
  // Negative values are caught before the cast, which would turn -1 into a huge size_t and select
  // the whole string.
  if (value < 0) return 0;
  return std::min(static_cast<size_t>(value), limit);
}
}  // namespace

int CString::Compare(const char* other) const {
  return std::strcmp(text_.c_str(), other != nullptr ? other : "");
}

int CString::CompareNoCase(const char* other) const {
  return strcasecmp(text_.c_str(), other != nullptr ? other : "");
}

int CString::Find(char c, int start) const {
  size_t pos = text_.find(c, Clamp(start, text_.size()));
  return pos == std::string::npos ? -1 : static_cast<int>(pos);
}

int CString::Find(const char* text, int start) const {
  if (text == nullptr) return -1;
  size_t pos = text_.find(text, Clamp(start, text_.size()));
  return pos == std::string::npos ? -1 : static_cast<int>(pos);
}

int CString::ReverseFind(char c) const {
  size_t pos = text_.rfind(c);
  return pos == std::string::npos ? -1 : static_cast<int>(pos);
}

CString CString::Left(int count) const {
  return CString(text_.substr(0, Clamp(count, text_.size())));
}

CString CString::Mid(int first) const {
  size_t start = Clamp(first, text_.size());
  return CString(text_.substr(start));
}

CString CString::Mid(int first, int count) const {
  size_t start = Clamp(first, text_.size());
  // The count is limited to what is left after start: Mid(3, 10) on "abcde" gives "de". A negative
  // first becomes 0 without shortening the count.
  return CString(text_.substr(start, Clamp(count, text_.size() - start)));
}

CString CString::Right(int count) const {
  size_t n = Clamp(count, text_.size());
  return CString(text_.substr(text_.size() - n));
}

CString& CString::MakeLower() {
  for (char& c : text_) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return *this;
}

CString& CString::MakeUpper() {
  for (char& c : text_) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return *this;
}

CString& CString::Trim() {
  size_t first = text_.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) {
    text_.clear();
    return *this;
  }
  size_t last = text_.find_last_not_of(" \t\r\n");
  text_ = text_.substr(first, last - first + 1);
  return *this;
}

void CString::Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  FormatV(format, args);
  va_end(args);
}

void CString::FormatV(const char* format, va_list args) {
  va_list copy;
  // The measuring pass uses up its va_list, so it gets a copy and args stays fresh for the second
  // pass.
  va_copy(copy, args);
  int needed = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (needed < 0) {
    text_.clear();
    return;
  }
  // The extra byte is for the terminator, which needed leaves out. Formatting into a separate
  // buffer lets an argument point into this string's own text, which is replaced only afterwards.
  std::vector<char> buffer(static_cast<size_t>(needed) + 1);
  std::vsnprintf(buffer.data(), buffer.size(), format, args);
  text_.assign(buffer.data(), static_cast<size_t>(needed));
}

BSTR CString::AllocSysString() const { return com::BstrFromUtf8(text_); }

BOOL CString::LoadString(UINT id) {
  const char* text = AfxFindStringResource(id);
  if (text == nullptr) {
    text_.clear();
    return FALSE;
  }
  text_ = text;
  return TRUE;
}
