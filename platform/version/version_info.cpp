#include "platform/version/version_info.h"

#include <elf.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace platform::internal {

void VersionBlockCannotBeBuilt(const char* /*why*/) {}

}  // namespace platform::internal

namespace {

constexpr char kSectionName[] = ".platform_version";
// A block's root length is a WORD: no block is longer.
constexpr uint64_t kMaxBlockBytes = 0xFFFF;
// Section names are short; the name table of a library is small.
constexpr uint64_t kMaxNameTableBytes = 1 << 20;
constexpr uint16_t kMaxSections = 4096;

WORD WordAt(const uint8_t* at) { return static_cast<WORD>(at[0] | at[1] << 8); }

bool ReadAt(std::ifstream& file, uint64_t offset, void* into, size_t size) {
  file.clear();
  file.seekg(static_cast<std::streamoff>(offset));
  file.read(static_cast<char*>(into), static_cast<std::streamsize>(size));
  return file.good() || (file.eof() && file.gcount() == static_cast<std::streamsize>(size));
}

// The file's version section, as bytes; empty when there is none or the file is not a 64-bit
// little-endian ELF file whose headers hold together.
std::vector<uint8_t> ReadVersionSection(const char* path) {
  if (path == nullptr) return {};
  std::ifstream file(path, std::ios::binary);
  if (!file) return {};
  file.seekg(0, std::ios::end);
  const auto end = file.tellg();
  if (end < 0) return {};
  const uint64_t file_size = static_cast<uint64_t>(end);
  Elf64_Ehdr header{};
  if (!ReadAt(file, 0, &header, sizeof header)) return {};
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
      header.e_ident[EI_DATA] != ELFDATA2LSB || header.e_shentsize != sizeof(Elf64_Shdr) ||
      header.e_shnum == 0 || header.e_shnum > kMaxSections || header.e_shstrndx >= header.e_shnum) {
    return {};
  }
  const uint64_t table_bytes = uint64_t{header.e_shnum} * sizeof(Elf64_Shdr);
  if (header.e_shoff > file_size || table_bytes > file_size - header.e_shoff) return {};
  std::vector<Elf64_Shdr> sections(header.e_shnum);
  if (!ReadAt(file, header.e_shoff, sections.data(), table_bytes)) return {};
  const auto inside = [file_size](const Elf64_Shdr& section) {
    return section.sh_type != SHT_NOBITS && section.sh_offset <= file_size &&
           section.sh_size <= file_size - section.sh_offset;
  };
  const Elf64_Shdr& names = sections[header.e_shstrndx];
  if (!inside(names) || names.sh_size > kMaxNameTableBytes) return {};
  std::vector<char> name_table(names.sh_size + 1, '\0');
  if (!ReadAt(file, names.sh_offset, name_table.data(), names.sh_size)) return {};
  for (const Elf64_Shdr& section : sections) {
    if (section.sh_name >= names.sh_size) continue;
    if (std::strcmp(&name_table[section.sh_name], kSectionName) != 0) continue;
    if (!inside(section) || section.sh_size == 0 || section.sh_size > kMaxBlockBytes) return {};
    std::vector<uint8_t> bytes(section.sh_size);
    if (!ReadAt(file, section.sh_offset, bytes.data(), bytes.size())) return {};
    // VerQueryValueW takes the root's length as the block's bounds: it must lie inside.
    if (bytes.size() < 6 || WordAt(bytes.data()) < 6 || WordAt(bytes.data()) > bytes.size()) {
      return {};
    }
    return bytes;
  }
  return {};
}

constexpr size_t AlignUp(size_t offset) { return (offset + 3) & ~size_t{3}; }

// One node of the block, every part of it inside [begin, end) of the block.
struct Node {
  size_t value = 0;        // offset of the value
  size_t value_bytes = 0;  // its size in bytes
  size_t children = 0;     // offset of the first child
  size_t end = 0;          // one past the node
  bool text = false;       // the value is UTF-16 text, its length counted in characters
  std::u16string key;
};

// The node that starts at `offset` (aligned first), not past `limit`; false when its lengths
// do not hold together.
bool ReadNode(const uint8_t* block, size_t offset, size_t limit, Node* node) {
  offset = AlignUp(offset);
  if (offset > limit || limit - offset < 6) return false;
  const size_t length = WordAt(block + offset);
  const size_t value_length = WordAt(block + offset + 2);
  const WORD type = WordAt(block + offset + 4);
  if (length < 6 || length > limit - offset) return false;
  node->end = offset + length;
  node->key.clear();
  size_t at = offset + 6;
  for (;;) {
    if (at + 2 > node->end) return false;
    const char16_t c = WordAt(block + at);
    at += 2;
    if (c == 0) break;
    node->key.push_back(c);
  }
  node->value = std::min(AlignUp(at), node->end);
  node->text = type == 1;
  node->value_bytes = node->text ? value_length * 2 : value_length;
  if (node->value_bytes > node->end - node->value) return false;
  node->children = std::min(AlignUp(node->value + node->value_bytes), node->end);
  return true;
}

bool SameName(const std::u16string& a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  const auto lower = [](char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
  };
  for (size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

DWORD GetFileVersionInfoSizeA(LPCSTR path, DWORD* handle) {
  if (handle != nullptr) *handle = 0;
  return static_cast<DWORD>(ReadVersionSection(path).size());
}

BOOL GetFileVersionInfoA(LPCSTR path, DWORD /*handle*/, DWORD length, LPVOID data) {
  if (data == nullptr) return FALSE;
  const std::vector<uint8_t> bytes = ReadVersionSection(path);
  if (bytes.empty() || length < bytes.size()) return FALSE;
  std::memcpy(data, bytes.data(), bytes.size());
  return TRUE;
}

BOOL VerQueryValueW(LPCVOID block, LPCWSTR sub_block, LPVOID* buffer, UINT* length) {
  if (block == nullptr || sub_block == nullptr || buffer == nullptr || length == nullptr) {
    return FALSE;
  }
  const auto* bytes = static_cast<const uint8_t*>(block);
  // The root's own length bounds everything below it.
  if (WordAt(bytes) < 6) return FALSE;
  Node node;
  if (!ReadNode(bytes, 0, WordAt(bytes), &node)) return FALSE;
  std::u16string_view path(sub_block);
  while (!path.empty() && path.front() == u'\\') path.remove_prefix(1);
  while (!path.empty()) {
    const size_t slash = path.find(u'\\');
    const std::u16string_view name = path.substr(0, slash);
    path = slash == std::u16string_view::npos ? std::u16string_view() : path.substr(slash + 1);
    bool found = false;
    Node child;
    for (size_t at = node.children; at < node.end; at = child.end) {
      if (!ReadNode(bytes, at, node.end, &child)) return FALSE;
      if (SameName(child.key, name)) {
        found = true;
        break;
      }
    }
    if (!found) return FALSE;
    node = child;
    while (!path.empty() && path.front() == u'\\') path.remove_prefix(1);
  }
  if (node.value_bytes == 0) return FALSE;
  *buffer = const_cast<uint8_t*>(bytes + node.value);
  *length = static_cast<UINT>(node.text ? node.value_bytes / 2 : node.value_bytes);
  return TRUE;
}
