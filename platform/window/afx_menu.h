#pragma once
// CMenu: an MFC-style wrapper of a menu handle. An object that creates, loads or attaches a
// menu owns it and destroys it with itself. Owner-drawn items of a menu that has a permanent
// object are measured and drawn by that object's MeasureItem and DrawItem: CWnd routes
// WM_MEASUREITEM and WM_DRAWITEM of kind ODT_MENU there.
//
// Threads: a menu object is used on one UI thread.

#include "platform/base_types.h"
#include "platform/window/menu.h"

#pragma GCC visibility push(default)

class CWnd;

class CMenu {
 public:
  CMenu() = default;
  virtual ~CMenu();
  CMenu(const CMenu&) = delete;
  CMenu& operator=(const CMenu&) = delete;

  // The permanent object of a menu, else a temporary wrapper kept until the menu is destroyed
  // through an object or the process ends; nullptr for a null handle.
  static CMenu* FromHandle(HMENU menu);
  static CMenu* FromHandlePermanent(HMENU menu);

  BOOL CreatePopupMenu();
  BOOL LoadMenu(UINT id);  // from the current resource module
  BOOL Attach(HMENU menu);
  HMENU Detach();
  BOOL DestroyMenu();

  BOOL AppendMenu(UINT flags, UINT_PTR id = 0, LPCSTR item = nullptr) {
    return ::AppendMenuA(m_hMenu, flags, id, item);
  }
  BOOL AppendMenu(UINT flags, UINT_PTR id, LPCWSTR item) {
    return ::AppendMenuW(m_hMenu, flags, id, item);
  }
  BOOL RemoveMenu(UINT item, UINT flags) { return ::RemoveMenu(m_hMenu, item, flags); }
  BOOL DeleteMenu(UINT item, UINT flags) { return ::DeleteMenu(m_hMenu, item, flags); }
  UINT GetMenuItemCount() const { return static_cast<UINT>(::GetMenuItemCount(m_hMenu)); }
  UINT GetMenuItemID(int position) const { return ::GetMenuItemID(m_hMenu, position); }
  UINT GetMenuState(UINT item, UINT flags) const { return ::GetMenuState(m_hMenu, item, flags); }
  UINT CheckMenuItem(UINT item, UINT flags) {
    return static_cast<UINT>(::CheckMenuItem(m_hMenu, item, flags));
  }
  UINT EnableMenuItem(UINT item, UINT flags) {
    return static_cast<UINT>(::EnableMenuItem(m_hMenu, item, flags));
  }
  CMenu* GetSubMenu(int position) const { return FromHandle(::GetSubMenu(m_hMenu, position)); }
  // TrackPopupMenu with the owner's window; see menu.h.
  BOOL TrackPopupMenu(UINT flags, int x, int y, CWnd* owner, LPCRECT rect = nullptr);

  // Owner-draw hooks; the plain menu draws nothing of its own.
  virtual void MeasureItem(LPMEASUREITEMSTRUCT measure);
  virtual void DrawItem(LPDRAWITEMSTRUCT draw);

  HMENU GetSafeHmenu() const { return m_hMenu; }
  operator HMENU() const { return m_hMenu; }  // NOLINT(google-explicit-constructor)

  HMENU m_hMenu = nullptr;
};

#pragma GCC visibility pop
