// The window tree: parents, owners, children and siblings.

#include "platform/window/internal/window_tree.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/window/internal/window_manager.h"
#include "platform/window/window.h"

namespace platform::internal {

// Post-order walk helpers need snapshots because procedures may change the tree.
std::vector<HWND> ChildrenOf(HWND window) {
  // Returns a copy in z-order, top first, taken under the lock. A handle in it may be destroyed
  // before the caller reaches it, so each one needs its own lookup.
  std::lock_guard lock(WindowManagerMutex());
  Window* found = FindWindowLocked(window);
  return found == nullptr ? std::vector<HWND>{} : found->children;
}

}  // namespace platform::internal

using namespace platform::internal;

HWND GetParent(HWND window) {
  std::lock_guard lock(WindowManagerMutex());
  Window* found = FindWindowLocked(window);
  if (found == nullptr) return nullptr;
  // A top-level window reports its owner instead, so a non-null result does not prove a child
  // relation.
  return found->parent != nullptr ? found->parent : found->owner;
}

HWND GetAncestor(HWND window, UINT flags) {
  std::lock_guard lock(WindowManagerMutex());
  Window* found = FindWindowLocked(window);
  if (found == nullptr) return nullptr;
  // GA_PARENT gives the true parent, never the owner. Other flags climb to the window that has no
  // parent and return the starting window if it has none.
  if (flags == GA_PARENT) return found->parent;
  while (found->parent != nullptr) found = FindWindowLocked(found->parent);
  return found->handle;
}

HWND GetWindow(HWND window, UINT relation) {
  std::lock_guard lock(WindowManagerMutex());
  Window* found = FindWindowLocked(window);
  if (found == nullptr) return nullptr;
  // Owner and first child are answered before the parent lookup, so they work for top-level
  // windows too; sibling relations give null for those.
  if (relation == GW_OWNER) return found->owner;
  if (relation == GW_CHILD) return found->children.empty() ? nullptr : found->children.front();
  Window* parent = FindWindowLocked(found->parent);
  if (parent == nullptr) return nullptr;
  const auto& siblings = parent->children;
  // Relies on a parent's list containing each of its children. Next means one step lower in the
  // z-order: among A, B, C, the next after B is C, and after C it is null.
  auto at = std::find(siblings.begin(), siblings.end(), window);
  switch (relation) {
    case GW_HWNDFIRST:
      return siblings.front();
    case GW_HWNDLAST:
      return siblings.back();
    case GW_HWNDNEXT:
      return at + 1 < siblings.end() ? *(at + 1) : nullptr;
    case GW_HWNDPREV:
      return at != siblings.begin() ? *(at - 1) : nullptr;
    default:
      return nullptr;
  }
}

HWND GetTopWindow(HWND window) { return GetWindow(window, GW_CHILD); }

BOOL IsChild(HWND parent, HWND window) {
  std::lock_guard lock(WindowManagerMutex());
  Window* found = FindWindowLocked(window);
  // Climbs from `window`, so a descendant at any depth counts but the window itself does not.
  // Owners are not followed.
  while (found != nullptr && found->parent != nullptr) {
    if (found->parent == parent) return TRUE;
    found = FindWindowLocked(found->parent);
  }
  return FALSE;
}

HWND GetDlgItem(HWND parent, int id) {
  std::lock_guard lock(WindowManagerMutex());
  Window* found = FindWindowLocked(parent);
  if (found == nullptr) return nullptr;
  // Searches direct children only, top first, so with duplicate ids the highest in the z-order
  // wins.
  for (HWND child : found->children) {
    Window* child_window = FindWindowLocked(child);
    if (child_window != nullptr && child_window->id == id) return child;
  }
  return nullptr;
}

int GetDlgCtrlID(HWND window) { return static_cast<int>(GetWindowLongPtr(window, GWLP_ID)); }

HWND SetParent(HWND window, HWND new_parent) {
  std::lock_guard lock(WindowManagerMutex());
  Window* found = FindWindowLocked(window);
  Window* parent = FindWindowLocked(new_parent);
  // A null new parent is allowed and makes the window top-level; an unknown one fails before
  // anything has changed.
  if (found == nullptr || (new_parent != nullptr && parent == nullptr)) return nullptr;
  HWND previous = found->parent;
  // Unlinking comes first, so setting the same parent again leaves no duplicate and just moves the
  // window to the top. The rectangle is not converted: its numbers now count from the new parent.
  if (Window* old = FindWindowLocked(previous)) std::erase(old->children, window);
  found->parent = new_parent;
  if (parent != nullptr) parent->children.insert(parent->children.begin(), window);
  // Null is also the result for a window that had no parent before, so it does not prove failure.
  return previous;
}

std::vector<HWND> WindowsOfThread(DWORD thread_id) {
  std::lock_guard lock(WindowManagerMutex());
  // Top-level windows come first and child windows after them, each group in handle order. The
  // result is a snapshot.
  std::vector<HWND> top;
  std::vector<HWND> rest;
  for (const auto& [handle, window] : WindowsLocked()) {
    if (window->thread_id != thread_id) continue;
    (window->parent == nullptr ? top : rest).push_back(window->handle);
  }
  top.insert(top.end(), rest.begin(), rest.end());
  return top;
}
