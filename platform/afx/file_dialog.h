#pragma once
// CFileDialog: the Save As question. The container answers it (on screen or by its policy,
// see platform/host_services/host_services.h); without an answerer it is cancelled.
//
// Only the save form exists. The chosen name gets the default extension when its last part
// has none; with OFN_OVERWRITEPROMPT an existing file is confirmed first with a yes/no
// message box, and "no" cancels (a headless answer cannot be asked again).
//
// Threads: DoModal runs on the calling thread, which waits for the answer.

#include <string>

#include "platform/afx/cstring.h"
#include "platform/base_types.h"

#pragma GCC visibility push(default)

class CWnd;

inline constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
inline constexpr DWORD OFN_HIDEREADONLY = 0x00000004;

class CFileDialog {
 public:
  // `filter` lists "description|pattern|" pairs and ends with "|"; `parent` is not kept.
  CFileDialog(BOOL open_file_dialog, LPCSTR default_extension = nullptr, LPCSTR file_name = nullptr,
              DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LPCSTR filter = nullptr,
              CWnd* parent = nullptr);

  // IDOK with a path chosen, else IDCANCEL (an open dialog is always cancelled).
  INT_PTR DoModal();
  // The chosen path ("" before DoModal returned IDOK).
  CString GetPathName() const { return CString(path_); }

 private:
  const bool open_;
  const std::string default_extension_;
  const std::string file_name_;
  const DWORD flags_;
  const std::string filter_;
  std::string path_;
};

#pragma GCC visibility pop
