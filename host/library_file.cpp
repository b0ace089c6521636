/*
 * Decides from a file's bytes, without loading it, whether it is an x86-64 ELF shared library that
 * defines the entry symbol. The checks go from the header to the section table to the dynamic
 * symbols, and each bounds what the next one reads. A refusal leaves its reason in *why; success
 * leaves *why untouched.
 */
#include "host/library_file.h"

#include <elf.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <vector>

namespace host {

namespace {

// Limits for a file read from outside: more sections or a bigger symbol table than any
// library has is a broken or hostile file.
constexpr uint16_t kMaxSections = 4096;
constexpr uint64_t kMaxTableBytes = 64ull << 20;
constexpr char kEntry[] = "DllGetClassObject";

// True only when all size bytes were read. The clear drops the state of an earlier failed read,
// which would make the seek fail.
bool ReadAt(std::ifstream& file, uint64_t offset, void* out, uint64_t size) {
  file.clear();
  file.seekg(static_cast<std::streamoff>(offset));
  file.read(static_cast<char*>(out), static_cast<std::streamsize>(size));
  return file.good();
}

}  // namespace

bool IsControlLibrary(const std::string& path, std::string* why) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    *why = std::string("cannot read it: ") + std::strerror(errno);
    return false;
  }
  file.seekg(0, std::ios::end);
  const auto end = file.tellg();
  // A failed tellg gives -1, taken as size 0, so the header check refuses the file.
  const uint64_t file_size = end < 0 ? 0 : static_cast<uint64_t>(end);
  Elf64_Ehdr header{};
  if (file_size < sizeof header || !ReadAt(file, 0, &header, sizeof header) ||
      std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) {
    *why = "not an ELF file";
    return false;
  }
  if (header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB ||
      header.e_machine != EM_X86_64) {
    *why = "an ELF file for another machine";
    return false;
  }
  if (header.e_type != ET_DYN) {
    *why = "not a shared library (an ELF file of another kind)";
    return false;
  }
  const uint64_t table_bytes = uint64_t{header.e_shnum} * sizeof(Elf64_Shdr);
  // The offset is compared with file_size first, so the subtraction below cannot wrap around.
  if (header.e_shentsize != sizeof(Elf64_Shdr) || header.e_shnum == 0 ||
      header.e_shnum > kMaxSections || header.e_shoff > file_size ||
      table_bytes > file_size - header.e_shoff) {
    *why = "a damaged shared library (its section table)";
    return false;
  }
  std::vector<Elf64_Shdr> sections(header.e_shnum);
  if (!ReadAt(file, header.e_shoff, sections.data(), table_bytes)) {
    *why = "a damaged shared library (its section table)";
    return false;
  }
  // Subtracting instead of adding offset and size avoids overflow: in a 1000-byte file, offset 900
  // with size 200 fails because only 100 bytes remain. SHT_NOBITS sections occupy no file bytes.
  const auto readable = [file_size](const Elf64_Shdr& section) {
    return section.sh_type != SHT_NOBITS && section.sh_offset <= file_size &&
           section.sh_size <= file_size - section.sh_offset && section.sh_size <= kMaxTableBytes;
  };
  for (const Elf64_Shdr& symbols : sections) {
    // For a dynamic symbol table, sh_link is the index of the section holding its names.
    if (symbols.sh_type != SHT_DYNSYM || symbols.sh_link >= sections.size()) continue;
    const Elf64_Shdr& names = sections[symbols.sh_link];
    // A break here ends in the same "exports no" answer as a missing symbol.
    if (!readable(symbols) || !readable(names) || symbols.sh_entsize != sizeof(Elf64_Sym)) break;
    std::vector<Elf64_Sym> table(symbols.sh_size / sizeof(Elf64_Sym));
    // The extra zero byte ends the last name even when the section does not, so strcmp stays
    // inside the buffer for any st_name below sh_size.
    std::vector<char> text(names.sh_size + 1, '\0');
    if (!ReadAt(file, symbols.sh_offset, table.data(), table.size() * sizeof(Elf64_Sym)) ||
        !ReadAt(file, names.sh_offset, text.data(), names.sh_size)) {
      break;
    }
    for (const Elf64_Sym& symbol : table) {
      // Defined here, not merely used from elsewhere.
      if (symbol.st_name < names.sh_size && symbol.st_shndx != SHN_UNDEF &&
          std::strcmp(&text[symbol.st_name], kEntry) == 0) {
        return true;
      }
    }
  }
  *why =
      std::string("a shared library that is not a control library (it exports no ") + kEntry + ")";
  return false;
}

}  // namespace host
