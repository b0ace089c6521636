// Questions a control asks: answered by the container's answerers, or by the defaults.

#include "platform/host_services/host_services.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Puts questions through the Win32-style calls twice, once with no answerer installed and once
// with a callback whose reply has to come back as the result. Answerers are set through free
// functions and outlast the call that sets them, so both tests that install one begin and finish
// by passing nullptr. The desktop test uses no answerer and works on the environment and a scratch
// home instead.
TEST(HostServices, MessageBoxesGoToTheAnswererElseGetTheDefault) {
  platform::SetMessageBoxAnswerer(nullptr);
  EXPECT_EQ(MessageBox(nullptr, "Connect fail!", "Time out", MB_OK), IDOK);
  EXPECT_EQ(MessageBox(nullptr, "Use the default folder?", "Snapshot", MB_YESNO), IDYES);

  platform::MessageBoxQuestion asked;
  platform::SetMessageBoxAnswerer([&asked](const platform::MessageBoxQuestion& question) {
    asked = question;
    return IDNO;
  });
  // The same question gave IDYES by default, so IDNO can only come from the callback.
  EXPECT_EQ(MessageBox(nullptr, "Use the default folder?", "Snapshot", MB_YESNO), IDNO);
  EXPECT_EQ(asked.text, "Use the default folder?");
  EXPECT_EQ(asked.caption, "Snapshot");
  EXPECT_EQ(asked.type, MB_YESNO);
  platform::SetMessageBoxAnswerer(nullptr);
}

TEST(HostServices, TheFolderBrowserReturnsTheAnswerOrNothing) {
  char name[MAX_PATH] = {};
  BROWSEINFO info{};
  info.lpszTitle = "Select folder to store pictures";
  info.pszDisplayName = name;
  platform::SetFolderAnswerer(nullptr);
  EXPECT_EQ(SHBrowseForFolder(&info), nullptr);

  std::string title;
  platform::SetFolderAnswerer([&title](const std::string& asked) {
    title = asked;
    return std::string("/srv/pictures");
  });
  LPITEMIDLIST chosen = SHBrowseForFolder(&info);
  ASSERT_NE(chosen, nullptr);
  char path[MAX_PATH] = {};
  EXPECT_TRUE(SHGetPathFromIDList(chosen, path));
  // One answer fills two outputs: the item list yields the whole path, the display name only its
  // last component.
  EXPECT_STREQ(path, "/srv/pictures");
  EXPECT_STREQ(name, "pictures");
  EXPECT_EQ(title, "Select folder to store pictures");
  ILFree(chosen);

  platform::SetFolderAnswerer([](const std::string&) { return std::string(400, 'x'); });
  EXPECT_EQ(SHBrowseForFolder(&info), nullptr);  // longer than a path may be
  platform::SetFolderAnswerer(nullptr);
}

TEST(HostServices, TheDesktopFolderExistsOrIsNotNamed) {
  const std::string home = std::filesystem::temp_directory_path() / "host-services-home-XXXXXX";
  std::string pattern = home;
  // mkdtemp replaces the trailing X's in place, so from here on pattern, not home, names the real
  // directory.
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const char* old_home = std::getenv("HOME");
  // Copied, because the setenv below may invalidate the pointer getenv returned.
  const std::string saved = old_home != nullptr ? old_home : "";
  setenv("HOME", pattern.c_str(), 1);
  unsetenv("XDG_DESKTOP_DIR");
  char path[MAX_PATH] = {};
  // The last argument asks for creation. This call must come first: the fresh home has no Desktop
  // until the TRUE call makes one.
  EXPECT_FALSE(SHGetSpecialFolderPath(nullptr, path, CSIDL_COMMON_DESKTOPDIRECTORY, FALSE));
  EXPECT_TRUE(SHGetSpecialFolderPath(nullptr, path, CSIDL_COMMON_DESKTOPDIRECTORY, TRUE));
  EXPECT_EQ(std::string(path), pattern + "/Desktop");
  EXPECT_TRUE(std::filesystem::is_directory(path));
  setenv("HOME", saved.c_str(), 1);
  std::filesystem::remove_all(pattern);
}

}  // namespace
