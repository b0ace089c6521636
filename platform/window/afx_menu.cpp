/*
 * Links menu handles to CMenu objects through two process-wide maps behind one mutex. Attach,
 * which creating and loading also go through, registers an object as permanent, while FromHandle
 * makes wrappers on demand for handles without one. Ownership is read from the permanent map, not
 * from m_hMenu: DestroyMenu destroys a handle only for the object registered there.
 */
#include "platform/window/afx_menu.h"

#include <map>
#include <memory>
#include <mutex>

#include "platform/gdi/resources.h"
#include "platform/window/cwnd.h"

namespace {

// Menu objects by handle: permanent ones (attached) and temporary wrappers.
struct MenuObjects {
  std::mutex mutex;
  std::map<HMENU, CMenu*> permanent;
  std::map<HMENU, std::unique_ptr<CMenu>> temporary;
};

MenuObjects& Objects() {
  static MenuObjects objects;
  return objects;
}

// Erases the entry only if it still names this object, so a registration taken over by another
// object stays.
void Forget(HMENU menu, CMenu* object) {
  std::lock_guard lock(Objects().mutex);
  auto found = Objects().permanent.find(menu);
  if (found != Objects().permanent.end() && found->second == object) {
    Objects().permanent.erase(found);
  }
}

}  // namespace

CMenu::~CMenu() { DestroyMenu(); }

CMenu* CMenu::FromHandlePermanent(HMENU menu) {
  std::lock_guard lock(Objects().mutex);
  auto found = Objects().permanent.find(menu);
  return found == Objects().permanent.end() ? nullptr : found->second;
}

CMenu* CMenu::FromHandle(HMENU menu) {
  if (menu == nullptr) return nullptr;
  // FromHandlePermanent takes the same non-recursive mutex, so it must run before the lock below.
  if (CMenu* permanent = FromHandlePermanent(menu)) return permanent;
  std::lock_guard lock(Objects().mutex);
  // The first request inserts an empty slot that is filled here; later requests for the handle get
  // the same wrapper.
  std::unique_ptr<CMenu>& wrapper = Objects().temporary[menu];
  if (wrapper == nullptr) {
    wrapper = std::make_unique<CMenu>();
    wrapper->m_hMenu = menu;  // not attached: the wrapper never destroys the menu
  }
  return wrapper.get();
}

BOOL CMenu::Attach(HMENU menu) {
  // An object holding a menu must let go of it first. Refusing null also turns a failed create or
  // load into FALSE.
  if (menu == nullptr || m_hMenu != nullptr) return FALSE;
  m_hMenu = menu;
  std::lock_guard lock(Objects().mutex);
  Objects().permanent[menu] = this;
  return TRUE;
}

// Gives up ownership without destroying the menu; the returned handle is then the caller's to
// manage.
HMENU CMenu::Detach() {
  HMENU menu = m_hMenu;
  if (menu != nullptr) Forget(menu, this);
  m_hMenu = nullptr;
  return menu;
}

BOOL CMenu::CreatePopupMenu() { return Attach(::CreatePopupMenu()); }

BOOL CMenu::LoadMenu(UINT id) {
  return Attach(::LoadMenu(platform::CurrentResourceModule(), MAKEINTRESOURCE(id)));
}

BOOL CMenu::DestroyMenu() {
  if (m_hMenu == nullptr) return FALSE;
  HMENU menu = m_hMenu;
  bool owned = false;
  {
    std::lock_guard lock(Objects().mutex);
    auto found = Objects().permanent.find(menu);
    owned = found != Objects().permanent.end() && found->second == this;
  }
  if (!owned) return FALSE;  // a temporary wrapper does not own its menu
  // Clears m_hMenu and the registration before the handle dies, so lookups no longer find this
  // object; the local copy keeps the handle for the final call.
  Detach();
  {
    std::lock_guard lock(Objects().mutex);
    Objects().temporary.erase(menu);
  }
  return ::DestroyMenu(menu);
}

BOOL CMenu::TrackPopupMenu(UINT flags, int x, int y, CWnd* owner, LPCRECT rect) {
  return ::TrackPopupMenu(m_hMenu, flags, x, y, 0, owner != nullptr ? owner->m_hWnd : nullptr,
                          rect);
}

// The base hook leaves the structure untouched; derived classes override it to set an item's size.
void CMenu::MeasureItem(LPMEASUREITEMSTRUCT /*measure*/) {}

void CMenu::DrawItem(LPDRAWITEMSTRUCT /*draw*/) {}
