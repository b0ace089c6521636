#pragma once
// CString: the framework's narrow text, UTF-8 like every narrow string of this system.
// Lengths and positions count bytes.

#include <cstdarg>
#include <string>
#include <string_view>

#include "platform/base_types.h"
#include "platform/com/bstr.h"

#pragma GCC visibility push(default)

class CString {
 public:
  CString() = default;
  CString(const char* text)
      : text_(text != nullptr ? text : "") {}        // NOLINT: implicit, as the framework's
  CString(std::string_view text) : text_(text) {}    // NOLINT
  CString(const std::string& text) : text_(text) {}  // NOLINT
  // The first `length` bytes of `text`; a null text or a negative length gives "".
  CString(const char* text, int length)
      : text_(text != nullptr && length > 0 ? std::string(text, static_cast<size_t>(length))
                                            : std::string()) {}

  int GetLength() const { return static_cast<int>(text_.size()); }
  bool IsEmpty() const { return text_.empty(); }
  void Empty() { text_.clear(); }
  const char* GetString() const { return text_.c_str(); }
  operator const char*() const { return text_.c_str(); }  // NOLINT: the framework's conversion
  const std::string& str() const { return text_; }
  // The byte at `index`, or 0 outside the string.
  char GetAt(int index) const {
    return index >= 0 && static_cast<size_t>(index) < text_.size() ? text_[index] : '\0';
  }

  CString& operator=(const char* text) {
    text_ = text != nullptr ? text : "";
    return *this;
  }
  CString& operator+=(const CString& other) {
    text_ += other.text_;
    return *this;
  }
  CString& operator+=(const char* other) {
    if (other != nullptr) text_ += other;
    return *this;
  }
  CString& operator+=(char c) {
    text_.push_back(c);
    return *this;
  }
  friend CString operator+(const CString& a, const CString& b) {
    return CString(a.text_ + b.text_);
  }
  friend CString operator+(const CString& a, const char* b) {
    return CString(a.text_ + (b != nullptr ? b : ""));
  }
  friend CString operator+(const char* a, const CString& b) {
    return CString((a != nullptr ? std::string(a) : std::string()) + b.text_);
  }
  friend bool operator==(const CString& a, const CString& b) { return a.text_ == b.text_; }
  friend bool operator==(const CString& a, const char* b) {
    return a.text_ == (b != nullptr ? b : "");
  }

  // Byte-wise comparisons; 0 when equal. CompareNoCase folds ASCII letters only.
  int Compare(const char* other) const;
  int CompareNoCase(const char* other) const;
  // Position of the first match at or after `start`, or -1.
  int Find(char c, int start = 0) const;
  int Find(const char* text, int start = 0) const;
  int ReverseFind(char c) const;
  CString Left(int count) const;
  CString Mid(int first) const;
  CString Mid(int first, int count) const;
  CString Right(int count) const;
  CString& MakeLower();
  CString& MakeUpper();
  CString& Trim();
  // printf-style formatting into the string.
  void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void FormatV(const char* format, va_list args);
  // A new BSTR holding the text as UTF-16; nullptr when memory is short.
  BSTR AllocSysString() const;
  // Loads string resource `id` of the module whose state is selected; FALSE (and the
  // string emptied) when the module has no such string.
  BOOL LoadString(UINT id);

 private:
  std::string text_;
};

#pragma GCC visibility pop
