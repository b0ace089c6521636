/*
 * Each question copies its answerer out under g_lock and calls the copy after the lock is
 * released, so an answerer may itself ask a question or install another answerer without deadlock.
 * A chosen folder travels as a heap-allocated ITEMIDLIST, which SHGetPathFromIDList reads and
 * ILFree deletes. Special folders come from environment variables and involve no answerer.
 */
#include "platform/host_services/host_services.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>

struct ITEMIDLIST {
  std::string path;
};

namespace {

std::mutex g_lock;
platform::MessageBoxAnswerer g_message_answerer;
platform::FolderAnswerer g_folder_answerer;
platform::SaveFileAnswerer g_save_answerer;

bool IsDirectory(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Refuses a path that does not fit instead of cutting it: 259 bytes plus the 0 fill MAX_PATH, 260
// bytes fail.
bool CopyPath(const std::string& path, LPSTR out) {
  if (out == nullptr || path.size() >= static_cast<size_t>(MAX_PATH)) return false;
  std::memcpy(out, path.c_str(), path.size() + 1);
  return true;
}

}  // namespace

int MessageBoxA(HWND /*owner*/, LPCSTR text, LPCSTR caption, UINT type) {
  platform::MessageBoxAnswerer answerer;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    answerer = g_message_answerer;
  }
  if (answerer) {
    return answerer({text != nullptr ? text : "", caption != nullptr ? caption : "Error", type});
  }
  // The mask drops the icon bits: MB_YESNO | MB_ICONQUESTION is 0x24, which leaves 0x4 and answers
  // IDYES.
  UINT buttons = type & MB_TYPEMASK;
  return buttons == MB_YESNO || buttons == MB_YESNOCANCEL ? IDYES : IDOK;
}

LPITEMIDLIST SHBrowseForFolder(LPBROWSEINFO info) {
  if (info == nullptr) return nullptr;
  platform::FolderAnswerer answerer;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    answerer = g_folder_answerer;
  }
  if (!answerer) return nullptr;
  std::string path = answerer(info->lpszTitle != nullptr ? info->lpszTitle : "");
  // An over-long path counts as a cancel, so a list that is returned always holds a path short
  // enough for SHGetPathFromIDList.
  if (path.empty() || path.size() >= static_cast<size_t>(MAX_PATH)) return nullptr;
  auto* list = new (std::nothrow) ITEMIDLIST{path};
  if (list != nullptr && info->pszDisplayName != nullptr) {
    size_t slash = path.find_last_of('/');
    CopyPath(slash == std::string::npos ? path : path.substr(slash + 1), info->pszDisplayName);
  }
  return list;
}

BOOL SHGetPathFromIDList(const ITEMIDLIST* list, LPSTR path) {
  if (list == nullptr) return FALSE;
  return CopyPath(list->path, path) ? TRUE : FALSE;
}

void ILFree(LPITEMIDLIST list) { delete list; }

BOOL SHGetSpecialFolderPath(HWND /*owner*/, LPSTR path, int folder, BOOL create) {
  const char* home = std::getenv("HOME");
  std::string found;
  if (folder == CSIDL_DESKTOPDIRECTORY || folder == CSIDL_COMMON_DESKTOPDIRECTORY) {
    const char* desktop = std::getenv("XDG_DESKTOP_DIR");
    // A relative value is ignored and the choice falls through to $HOME, so the result does not
    // depend on the working directory.
    if (desktop != nullptr && desktop[0] == '/') {
      found = desktop;
    } else if (home != nullptr && home[0] == '/') {
      found = std::string(home) + "/Desktop";
    }
  } else if (folder == CSIDL_PERSONAL) {
    if (home != nullptr && home[0] == '/') found = home;
  }
  if (found.empty()) return FALSE;
  if (!IsDirectory(found)) {
    // mkdir makes one level only; when the parent folder is missing too, the call fails.
    if (!create || mkdir(found.c_str(), 0755) != 0) return FALSE;
  }
  return CopyPath(found, path) ? TRUE : FALSE;
}

namespace platform {

void SetMessageBoxAnswerer(MessageBoxAnswerer answerer) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_message_answerer = std::move(answerer);
}

void SetFolderAnswerer(FolderAnswerer answerer) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_folder_answerer = std::move(answerer);
}

void SetSaveFileAnswerer(SaveFileAnswerer answerer) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_save_answerer = std::move(answerer);
}

std::string AskSaveFile(const SaveFileQuestion& question) {
  SaveFileAnswerer answerer;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    answerer = g_save_answerer;
  }
  return answerer ? answerer(question) : std::string();
}

}  // namespace platform
