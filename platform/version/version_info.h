#pragma once
// Version information: a library's version block (file and product version numbers, the
// languages it speaks, and named texts per language such as "FileDescription") is carried in
// the library file itself and read from the file without loading it.
//
// A library declares its block once, in one of its source files:
//   PLATFORM_VERSION_RESOURCE(platform::VersionResource<3>{
//       .file_version = {5, 0, 0, 4125}, ..., .strings = {{{"FileDescription", "..."}, ...}}});
// The block is built at compile time in the classic binary layout (nodes of length, value
// length, type, UTF-16 key, value and children, each on a 32-bit boundary) and kept in the
// library's ELF section ".platform_version".
//
// Reading: GetFileVersionInfoSizeA and GetFileVersionInfoA copy a file's block; VerQueryValueW
// finds a part of it: L"\\" the VS_FIXEDFILEINFO, L"\\VarFileInfo\\Translation" the
// language and code-page pairs (a WORD each, language first), and
// L"\\StringFileInfo\\040904B0\\ProductName" the text of one name in one language (8 hex
// digits: language, then code page). Names compare without regard to case.
//
// Threads: any.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/base_types.h"

#pragma GCC visibility push(default)

struct VS_FIXEDFILEINFO {
  DWORD dwSignature;  // VS_FFI_SIGNATURE
  DWORD dwStrucVersion;
  DWORD dwFileVersionMS;  // major in the high word, minor in the low word
  DWORD dwFileVersionLS;  // build in the high word, revision in the low word
  DWORD dwProductVersionMS;
  DWORD dwProductVersionLS;
  DWORD dwFileFlagsMask;
  DWORD dwFileFlags;
  DWORD dwFileOS;
  DWORD dwFileType;
  DWORD dwFileSubtype;
  DWORD dwFileDateMS;
  DWORD dwFileDateLS;
};
static_assert(sizeof(VS_FIXEDFILEINFO) == 52);

inline constexpr DWORD VS_FFI_SIGNATURE = 0xFEEF04BD;
inline constexpr DWORD VS_FFI_STRUCVERSION = 0x00010000;
inline constexpr DWORD VS_FFI_FILEFLAGSMASK = 0x0000003F;
inline constexpr DWORD VOS__WINDOWS32 = 0x00000004;
inline constexpr DWORD VFT_DLL = 0x00000002;

// The size of `path`'s version block in bytes; 0 when the file cannot be read, is not a
// library this system builds (64-bit little-endian ELF), or carries no block (or one whose
// root length does not fit its section). *handle is set to 0.
DWORD GetFileVersionInfoSizeA(LPCSTR path, DWORD* handle);
// Copies the block into `data`, which holds `length` bytes. FALSE when there is no block or
// `length` is less than GetFileVersionInfoSizeA's answer.
BOOL GetFileVersionInfoA(LPCSTR path, DWORD handle, DWORD length, LPVOID data);
// Points *buffer into `block` at the part `sub_block` names and sets *length: the bytes of
// the fixed information or the translations, the characters of a text (its NUL included).
// FALSE when the block has no such part or is damaged: every length inside is checked against
// the root's length, which bounds the block (GetFileVersionInfoA's blocks are checked so).
BOOL VerQueryValueW(LPCVOID block, LPCWSTR sub_block, LPVOID* buffer, UINT* length);

namespace platform {

struct VersionString {
  std::string_view name;  // ASCII
  std::string_view text;  // ASCII
};

// A library's version block: one language, `N` texts.
template <size_t N>
struct VersionResource {
  std::array<WORD, 4> file_version;  // major, minor, build, revision
  std::array<WORD, 4> product_version;
  WORD language;   // 0x0409: English (United States)
  WORD code_page;  // 1200: UTF-16
  std::array<VersionString, N> strings;
};

namespace internal {

// Not a constant expression: a block that calls it while it is built stops the build.
void VersionBlockCannotBeBuilt(const char* why);

// Writes the block's bytes, or only counts them when `bytes` is null.
class VersionBlockWriter {
 public:
  constexpr explicit VersionBlockWriter(uint8_t* bytes) : bytes_(bytes) {}
  constexpr size_t size() const { return position_; }

  constexpr void Byte(uint8_t value) {
    if (bytes_ != nullptr) bytes_[position_] = value;
    ++position_;
  }
  constexpr void Word(WORD value) {
    Byte(static_cast<uint8_t>(value & 0xFF));
    Byte(static_cast<uint8_t>(value >> 8));
  }
  constexpr void Dword(DWORD value) {
    Word(static_cast<WORD>(value & 0xFFFF));
    Word(static_cast<WORD>(value >> 16));
  }
  constexpr void Align() {
    while (position_ % 4 != 0) Byte(0);
  }
  // ASCII as UTF-16 with its NUL; anything else stops the build.
  constexpr void Text(std::string_view text) {
    for (char c : text) {
      if (static_cast<unsigned char>(c) > 0x7F) VersionBlockCannotBeBuilt("a text is not ASCII");
      Word(static_cast<WORD>(c));
    }
    Word(0);
  }
  // A node's header; returns where its length goes, for End.
  constexpr size_t Begin(WORD value_length, WORD type, std::string_view key) {
    Align();
    const size_t start = position_;
    Word(0);
    Word(value_length);
    Word(type);
    Text(key);
    Align();
    return start;
  }
  constexpr void End(size_t start) {
    const size_t length = position_ - start;
    if (length > 0xFFFF) VersionBlockCannotBeBuilt("a node is longer than 65535 bytes");
    if (bytes_ != nullptr) {
      bytes_[start] = static_cast<uint8_t>(length & 0xFF);
      bytes_[start + 1] = static_cast<uint8_t>(length >> 8);
    }
  }

 private:
  uint8_t* bytes_;
  size_t position_ = 0;
};

constexpr char HexDigit(int value) {
  return static_cast<char>(value < 10 ? '0' + value : 'A' + value - 10);
}

template <size_t N>
constexpr void WriteVersionBlock(const VersionResource<N>& resource, VersionBlockWriter& out) {
  const auto high_low = [](WORD high, WORD low) { return static_cast<DWORD>(high) << 16 | low; };
  const size_t root = out.Begin(sizeof(VS_FIXEDFILEINFO), 0, "VS_VERSION_INFO");
  const DWORD fixed[13] = {VS_FFI_SIGNATURE,
                           VS_FFI_STRUCVERSION,
                           high_low(resource.file_version[0], resource.file_version[1]),
                           high_low(resource.file_version[2], resource.file_version[3]),
                           high_low(resource.product_version[0], resource.product_version[1]),
                           high_low(resource.product_version[2], resource.product_version[3]),
                           VS_FFI_FILEFLAGSMASK,
                           0,
                           VOS__WINDOWS32,
                           VFT_DLL,
                           0,
                           0,
                           0};
  for (DWORD value : fixed) out.Dword(value);
  const size_t string_info = out.Begin(0, 1, "StringFileInfo");
  char table_key[9] = {};
  const DWORD table = high_low(resource.language, resource.code_page);
  for (int i = 0; i < 8; ++i) table_key[i] = HexDigit(static_cast<int>(table >> (28 - 4 * i)) & 15);
  const size_t string_table = out.Begin(0, 1, std::string_view(table_key, 8));
  for (const VersionString& entry : resource.strings) {
    const size_t node = out.Begin(static_cast<WORD>(entry.text.size() + 1), 1, entry.name);
    out.Text(entry.text);
    out.End(node);
  }
  out.End(string_table);
  out.End(string_info);
  const size_t var_info = out.Begin(0, 1, "VarFileInfo");
  const size_t translation = out.Begin(4, 0, "Translation");
  out.Word(resource.language);
  out.Word(resource.code_page);
  out.End(translation);
  out.End(var_info);
  out.End(root);
}

template <size_t N>
constexpr size_t VersionBlockSize(const VersionResource<N>& resource) {
  VersionBlockWriter counter(nullptr);
  WriteVersionBlock(resource, counter);
  return counter.size();
}

template <size_t Size, size_t N>
constexpr std::array<uint8_t, Size> BuildVersionBlock(const VersionResource<N>& resource) {
  std::array<uint8_t, Size> bytes{};
  VersionBlockWriter writer(bytes.data());
  WriteVersionBlock(resource, writer);
  return bytes;
}

}  // namespace internal
}  // namespace platform

#define PLATFORM_VERSION_RESOURCE(...)                                                    \
  namespace {                                                                             \
  constexpr auto kPlatformVersionResource = __VA_ARGS__;                                  \
  [[gnu::used, gnu::section(".platform_version")]] constexpr auto kPlatformVersionBlock = \
      ::platform::internal::BuildVersionBlock<::platform::internal::VersionBlockSize(     \
          kPlatformVersionResource)>(kPlatformVersionResource);                           \
  }

#pragma GCC visibility pop
