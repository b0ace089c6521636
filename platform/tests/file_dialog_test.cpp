// The Save As question: what the container is asked, the default extension, the overwrite
// prompt, and cancelling.

#include "platform/afx/file_dialog.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/host_services/host_services.h"
#include "platform/tests/test_files.h"

namespace {

TEST(FileDialog, SaveAsIsAnsweredByTheContainer) {
  test_files::TempFolder folder("file-dialog");
  const std::string dir = folder.path().string();
  // The temporary stream is destroyed at the end of this statement, so the file is written and
  // closed before a dialog looks for it.
  std::ofstream(dir + "/taken.avi") << "kept";

  struct Case {
    const char* name;
    std::string answer;    // the container's answer
    int overwrite_answer;  // the overwrite prompt's answer, if it is asked
    INT_PTR result;
    std::string path;  // chosen
    bool prompted;
  };
  // An answer without a file name, empty or ending in a slash, cancels. A dot counts as an
  // extension only in the last part of the path.
  const Case cases[] = {
      {"cancelled", "", IDYES, IDCANCEL, "", false},
      {"extension added", dir + "/clip", IDYES, IDOK, dir + "/clip.avi", false},
      {"own extension kept", dir + "/clip.mov", IDYES, IDOK, dir + "/clip.mov", false},
      {"a dot in the folder only", dir + "/a.b/clip", IDYES, IDOK, dir + "/a.b/clip.avi", false},
      {"a folder is no file", dir + "/", IDYES, IDCANCEL, "", false},
      {"overwrite confirmed", dir + "/taken", IDYES, IDOK, dir + "/taken.avi", true},
      {"overwrite declined", dir + "/taken.avi", IDNO, IDCANCEL, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::SaveFileQuestion asked;
    platform::SetSaveFileAnswerer([&](const platform::SaveFileQuestion& question) {
      asked = question;
      return c.answer;
    });
    // Stays empty unless the message box is asked, so it doubles as the record of whether the
    // prompt appeared.
    std::string prompt;
    platform::SetMessageBoxAnswerer([&](const platform::MessageBoxQuestion& question) {
      prompt = question.text;
      return c.overwrite_answer;
    });
    CFileDialog dialog(FALSE, "avi", "202612171200001", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                       "AVI Files (*.avi)|*.avi||");
    EXPECT_EQ(dialog.DoModal(), c.result);
    // A declined overwrite leaves no path behind, just like a cancelled question.
    EXPECT_EQ(dialog.GetPathName().str(), c.path);
    EXPECT_EQ(asked.default_name, "202612171200001");
    EXPECT_EQ(asked.default_extension, "avi");
    EXPECT_EQ(asked.filter, "AVI Files (*.avi)|*.avi||");
    EXPECT_EQ(!prompt.empty(), c.prompted) << prompt;
    if (c.prompted) {
      // The answer "taken" gets its extension before the check for an existing file, and the
      // prompt names the file without its folder.
      EXPECT_EQ(prompt, "taken.avi already exists.\nDo you want to replace it?");
    }
  }
  // The answerers hold references to locals of the loop, so they must not remain installed.
  platform::SetSaveFileAnswerer(nullptr);
  platform::SetMessageBoxAnswerer(nullptr);
  // Without a container every Save As is cancelled.
  CFileDialog dialog(FALSE, "avi", "name", OFN_OVERWRITEPROMPT, nullptr);
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
}

}  // namespace
