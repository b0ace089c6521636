/*
 * Gets a save path from platform::AskSaveFile, completes its extension and confirms overwriting
 * when the flags ask for it. Null constructor strings become empty ones, and path_ is filled only
 * on the way to IDOK, so a cancelled run leaves no earlier choice behind.
 */
#include "platform/afx/file_dialog.h"

#include <sys/stat.h>

#include "platform/host_services/host_services.h"

CFileDialog::CFileDialog(BOOL open_file_dialog, LPCSTR default_extension, LPCSTR file_name,
                         DWORD flags, LPCSTR filter, CWnd* /*parent*/)
    : open_(open_file_dialog != FALSE),
      default_extension_(default_extension != nullptr ? default_extension : ""),
      file_name_(file_name != nullptr ? file_name : ""),
      flags_(flags),
      filter_(filter != nullptr ? filter : "") {}

INT_PTR CFileDialog::DoModal() {
  path_.clear();
  if (open_) return IDCANCEL;
  std::string path = platform::AskSaveFile(
      {.default_name = file_name_, .default_extension = default_extension_, .filter = filter_});
  if (path.empty() || path.back() == '/') return IDCANCEL;
  const size_t slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // Only the last path part is searched for a dot: with "txt", "/tmp/v1.2/report" becomes
  // "/tmp/v1.2/report.txt".
  if (!default_extension_.empty() && name.find('.') == std::string::npos) {
    path += "." + default_extension_;
  }
  struct stat status {};
  // Tested after the extension is added, so the question concerns the path really returned.
  if ((flags_ & OFN_OVERWRITEPROMPT) != 0 && stat(path.c_str(), &status) == 0) {
    const std::string shown = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string text = shown + " already exists.\nDo you want to replace it?";
    if (MessageBoxA(nullptr, text.c_str(), "Confirm Save As", MB_YESNO | MB_ICONWARNING) != IDYES) {
      return IDCANCEL;
    }
  }
  path_ = std::move(path);
  return IDOK;
}
