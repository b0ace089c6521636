// Version blocks: one built into this test program is read back from its file by name and
// language; files without one have none; damaged blocks are refused without reading past
// their bounds.

#include "platform/version/version_info.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr platform::VersionResource<4> kTestResource = {
    .file_version = {1, 2, 3, 4},
    .product_version = {7, 0, 65535, 9},
    .language = 0x0407,
    .code_page = 1252,
    .strings = {{{"FileDescription", "A test block"},
                 {"Comments", ""},
                 {"ProductName", "Odd length"},  // 10 characters: its node needs padding
                 {"InternalName", "tests"}}},
};

}  // namespace

PLATFORM_VERSION_RESOURCE(kTestResource)

namespace {

std::string SelfPath() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

std::vector<uint8_t> ReadBlock(const std::string& path) {
  DWORD handle = 99;
  const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
  EXPECT_EQ(handle, 0u);
  std::vector<uint8_t> block(size);
  if (size == 0) {
    EXPECT_FALSE(GetFileVersionInfoA(path.c_str(), 0, 0, block.data()));
    return {};
  }
  EXPECT_FALSE(GetFileVersionInfoA(path.c_str(), 0, size - 1, block.data())) << "too short";
  EXPECT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, block.data()));
  return block;
}

// The text under `sub_block`, or "<none>".
std::string Text(const std::vector<uint8_t>& block, const char16_t* sub_block) {
  LPVOID value = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(block.data(), sub_block, &value, &length)) return "<none>";
  const auto* text = static_cast<const char16_t*>(value);
  EXPECT_GE(length, 1u);
  EXPECT_EQ(text[length - 1], u'\0') << "the count takes in the NUL";
  std::string narrow;
  for (UINT i = 0; i + 1 < length; ++i) narrow.push_back(static_cast<char>(text[i]));
  return narrow;
}

TEST(VersionInfo, ABlockBuiltIntoAFileReadsBackExactly) {
  const std::vector<uint8_t> block = ReadBlock(SelfPath());
  ASSERT_FALSE(block.empty());

  LPVOID value = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), u"\\", &value, &length));
  ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
  VS_FIXEDFILEINFO fixed{};
  std::memcpy(&fixed, value, sizeof fixed);
  EXPECT_EQ(fixed.dwSignature, VS_FFI_SIGNATURE);
  EXPECT_EQ(fixed.dwFileVersionMS, 0x00010002u);
  EXPECT_EQ(fixed.dwFileVersionLS, 0x00030004u);
  EXPECT_EQ(fixed.dwProductVersionMS, 0x00070000u);
  EXPECT_EQ(fixed.dwProductVersionLS, 0xFFFF0009u);
  EXPECT_EQ(fixed.dwFileType, VFT_DLL);

  ASSERT_TRUE(VerQueryValueW(block.data(), u"\\VarFileInfo\\Translation", &value, &length));
  ASSERT_EQ(length, 4u);
  const auto* pair = static_cast<const uint8_t*>(value);
  EXPECT_EQ(pair[0] | pair[1] << 8, 0x0407);
  EXPECT_EQ(pair[2] | pair[3] << 8, 1252);

  struct TextCase {
    const char16_t* sub_block;
    const char* text;
  };
  const TextCase kTexts[] = {
      {u"\\StringFileInfo\\040704E4\\FileDescription", "A test block"},
      {u"\\StringFileInfo\\040704E4\\Comments", ""},
      {u"\\StringFileInfo\\040704E4\\ProductName", "Odd length"},
      {u"\\StringFileInfo\\040704E4\\InternalName", "tests"},
      {u"\\stringfileinfo\\040704e4\\PRODUCTNAME", "Odd length"},  // names ignore case
      {u"\\StringFileInfo\\040904B0\\ProductName", "<none>"},      // another language
      {u"\\StringFileInfo\\040704E4\\CompanyName", "<none>"},
      {u"\\StringFileInfo\\040704E4", "<none>"},  // a table has no value of its own
  };
  for (const TextCase& c : kTexts) {
    EXPECT_EQ(Text(block, c.sub_block), c.text);
  }
}

TEST(VersionInfo, FilesWithoutABlockHaveNone) {
  const std::string folder = testing::TempDir();
  const std::string text = folder + "/version_text.txt";
  std::ofstream(text) << "not a library\n";
  const std::string empty = folder + "/version_empty";
  std::ofstream{empty};
  // The first bytes of a real library: an ELF header whose section table is cut off.
  const std::string cut = folder + "/version_cut.so";
  {
    std::ifstream whole(SelfPath(), std::ios::binary);
    std::vector<char> head(200);
    whole.read(head.data(), static_cast<std::streamsize>(head.size()));
    std::ofstream(cut, std::ios::binary)
        .write(head.data(), static_cast<std::streamsize>(head.size()));
  }
  const std::string kPaths[] = {
      std::string(PROJECT_BINARY_DIR) + "/lib/libplatform.so",  // a library with no block
      text,
      empty,
      cut,
      folder + "/no such file",
  };
  for (const std::string& path : kPaths) {
    SCOPED_TRACE(path);
    EXPECT_TRUE(ReadBlock(path).empty());
  }
}

// A copy of this program whose block's root claims more bytes than its section holds.
TEST(VersionInfo, ARootLongerThanItsSectionIsNoBlock) {
  std::ifstream whole(SelfPath(), std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(whole)), {});
  // The root node: value length 52 (the fixed information), type 0, then its key.
  std::vector<char> header = {0x34, 0, 0, 0};
  for (char c : std::string("VS_VERSION_INFO")) header.insert(header.end(), {c, 0});
  const auto found = std::search(bytes.begin(), bytes.end(), header.begin(), header.end());
  ASSERT_NE(found, bytes.end());
  const size_t root = static_cast<size_t>(found - bytes.begin()) - 2;
  bytes[root] = static_cast<char>(0xFF);
  bytes[root + 1] = static_cast<char>(0xFF);
  const std::string copy = testing::TempDir() + "/version_long_root";
  std::ofstream(copy, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  EXPECT_EQ(GetFileVersionInfoSizeA(copy.c_str(), nullptr), 0u);
  std::remove(copy.c_str());
}

// Damage inside a block: each query either finds nothing or stays inside the block, which sits
// in a buffer of exactly its size (an address sanitizer build reports any read past it).
TEST(VersionInfo, DamagedNodesAreRefused) {
  constexpr size_t kSize = platform::internal::VersionBlockSize(kTestResource);
  const auto good = platform::internal::BuildVersionBlock<kSize>(kTestResource);
  // Where the "ProductName" node starts: its key follows the node's three words.
  const char16_t kKey[] = u"ProductName";
  const auto* key = reinterpret_cast<const uint8_t*>(kKey);
  const size_t node =
      static_cast<size_t>(std::search(good.begin(), good.end(), key, key + sizeof kKey) -
                          good.begin()) -
      6;
  ASSERT_LT(node, kSize);
  struct Damage {
    const char* what;
    size_t offset;  // from the node's start
    uint16_t word;
  };
  const Damage kDamage[] = {
      {"node longer than its table", 0, 0xFFF0},
      {"node shorter than its header", 0, 4},
      {"node ends inside its key", 0, 10},
      {"value longer than the node", 2, 0x7FFF},
  };
  for (const Damage& d : kDamage) {
    SCOPED_TRACE(d.what);
    std::vector<uint8_t> block(good.begin(), good.end());
    block[node + d.offset] = static_cast<uint8_t>(d.word & 0xFF);
    block[node + d.offset + 1] = static_cast<uint8_t>(d.word >> 8);
    EXPECT_EQ(Text(block, u"\\StringFileInfo\\040704E4\\ProductName"), "<none>");
    LPVOID value = nullptr;
    UINT length = 0;
    // The fixed information before the damage is still found.
    EXPECT_TRUE(VerQueryValueW(block.data(), u"\\", &value, &length));
  }
}

}  // namespace
