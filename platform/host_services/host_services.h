#pragma once
// Questions a control asks the user, answered by the container, and the shell's special
// folders. The container installs one answerer per process (on screen when interactive, by
// a policy when headless); without one every message box answers IDOK (IDYES for yes/no
// boxes) and the folder browser is cancelled.
//
// Threads: the calls may come from any thread; the answerer runs on the calling thread.

#include <functional>
#include <string>

#include "platform/base_types.h"

#pragma GCC visibility push(default)

// MessageBox types and answers.
inline constexpr UINT MB_OK = 0x0;
inline constexpr UINT MB_OKCANCEL = 0x1;
inline constexpr UINT MB_YESNOCANCEL = 0x3;
inline constexpr UINT MB_YESNO = 0x4;
inline constexpr UINT MB_TYPEMASK = 0xF;
inline constexpr UINT MB_ICONERROR = 0x10;
inline constexpr UINT MB_ICONQUESTION = 0x20;
inline constexpr UINT MB_ICONWARNING = 0x30;
inline constexpr UINT MB_ICONINFORMATION = 0x40;
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// Shows a message box (UTF-8 texts) and returns the button chosen.
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
inline int MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  return MessageBoxA(owner, text, caption, type);
}

// The folder browser.
inline constexpr UINT BIF_RETURNONLYFSDIRS = 0x1;
inline constexpr UINT BIF_NEWDIALOGSTYLE = 0x40;
struct BROWSEINFO {
  HWND hwndOwner;
  const void* pidlRoot;
  LPSTR pszDisplayName;  // at least MAX_PATH bytes, or null
  LPCSTR lpszTitle;
  UINT ulFlags;
  void* lpfn;
  LPARAM lParam;
  int iImage;
};
using LPBROWSEINFO = BROWSEINFO*;
// An item list names one chosen folder; free it with CoTaskMemFree-like ILFree.
struct ITEMIDLIST;
using LPITEMIDLIST = ITEMIDLIST*;
using PIDLIST_ABSOLUTE = ITEMIDLIST*;
// Asks for a folder; nullptr when the user cancels.
LPITEMIDLIST SHBrowseForFolder(LPBROWSEINFO info);
// Copies the folder's path (at most MAX_PATH bytes with its 0); FALSE on failure.
BOOL SHGetPathFromIDList(const ITEMIDLIST* list, LPSTR path);
void ILFree(LPITEMIDLIST list);

inline constexpr int MAX_PATH = 260;
inline constexpr int CSIDL_DESKTOPDIRECTORY = 0x0010;
inline constexpr int CSIDL_PERSONAL = 0x0005;
inline constexpr int CSIDL_COMMON_DESKTOPDIRECTORY = 0x0019;
// Special folders: the desktop folders are $XDG_DESKTOP_DIR, else $HOME/Desktop (the
// all-users desktop is the same folder: one user per container); the documents folder is
// $HOME. FALSE when the folder does not exist and `create` is FALSE, or cannot be made.
BOOL SHGetSpecialFolderPath(HWND owner, LPSTR path, int folder, BOOL create);

namespace platform {
// What the container answers.
struct MessageBoxQuestion {
  std::string text;
  std::string caption;
  UINT type = MB_OK;
};
using MessageBoxAnswerer = std::function<int(const MessageBoxQuestion&)>;
// Returns a folder path, or an empty text to cancel.
using FolderAnswerer = std::function<std::string(const std::string& title)>;
// The Save As question (afx/file_dialog.h): the name offered, the extension added to a name
// without one, and the filter ("description|pattern|...|").
struct SaveFileQuestion {
  std::string default_name;
  std::string default_extension;
  std::string filter;
};
// Returns the chosen path, or an empty text to cancel.
using SaveFileAnswerer = std::function<std::string(const SaveFileQuestion&)>;
// Installs the answerers (empty functions restore the defaults).
void SetMessageBoxAnswerer(MessageBoxAnswerer answerer);
void SetFolderAnswerer(FolderAnswerer answerer);
void SetSaveFileAnswerer(SaveFileAnswerer answerer);
// Asks the installed answerer; "" (cancelled) without one.
std::string AskSaveFile(const SaveFileQuestion& question);
}  // namespace platform

#pragma GCC visibility pop
