#pragma once
// Popup menus: menus made in code or loaded from a module's menu templates, their items (text,
// separator, owner-drawn), the check and gray states, and TrackPopupMenu(Ex), which shows a
// popup menu as a top-level window of its own and runs a nested message loop until an item is
// chosen or the menu is cancelled.
//
// Menus are process-wide objects behind HMENU handles; an open menu belongs to the thread that
// tracks it. While a menu is open, mouse input goes to its window (capture): a release of the
// tracking button over an item chooses it, a press outside cancels. Escape cancels, the arrow
// keys move the highlight, Enter chooses it, and a typed character asks the owner with
// WM_MENUCHAR (else the item whose text has that character after '&' is chosen). Owner-drawn
// items are measured (WM_MEASUREITEM) and drawn (WM_DRAWITEM, CtlType ODT_MENU, hwndItem the
// menu handle) by the owner window.
//
// The nested loop calls the thread's idle hook (platform::SetIdleHook) whenever its queue is
// empty, so a container can drive the open menu from its script; the hook returning false
// cancels the menu.

#include <functional>
#include <string>
#include <vector>

#include "platform/base_types.h"
#include "platform/gdi/resources.h"
#include "platform/window/window.h"

#pragma GCC visibility push(default)

// Item flags (AppendMenu, RemoveMenu, CheckMenuItem, EnableMenuItem, GetMenuState).
inline constexpr UINT MF_STRING = 0x0000;
inline constexpr UINT MF_ENABLED = 0x0000;
inline constexpr UINT MF_UNCHECKED = 0x0000;
inline constexpr UINT MF_BYCOMMAND = 0x0000;
inline constexpr UINT MF_GRAYED = 0x0001;
inline constexpr UINT MF_DISABLED = 0x0002;
inline constexpr UINT MF_CHECKED = 0x0008;
inline constexpr UINT MF_POPUP = 0x0010;
inline constexpr UINT MF_OWNERDRAW = 0x0100;
inline constexpr UINT MF_BYPOSITION = 0x0400;
inline constexpr UINT MF_SEPARATOR = 0x0800;
inline constexpr UINT MF_HILITE = 0x0080;

// TrackPopupMenu flags.
inline constexpr UINT TPM_LEFTBUTTON = 0x0000;
inline constexpr UINT TPM_LEFTALIGN = 0x0000;
inline constexpr UINT TPM_TOPALIGN = 0x0000;
inline constexpr UINT TPM_RIGHTBUTTON = 0x0002;
inline constexpr UINT TPM_NONOTIFY = 0x0080;
inline constexpr UINT TPM_RETURNCMD = 0x0100;

// WM_MENUCHAR answers (high word of the result; the low word is an item position).
inline constexpr UINT MNC_IGNORE = 0;
inline constexpr UINT MNC_CLOSE = 1;
inline constexpr UINT MNC_EXECUTE = 2;
inline constexpr UINT MNC_SELECT = 3;

// Owner-draw kinds and the measuring request.
inline constexpr UINT ODT_MENU = 1;
struct MEASUREITEMSTRUCT {
  UINT CtlType;
  UINT CtlID;
  UINT itemID;
  UINT itemWidth;
  UINT itemHeight;
  ULONG_PTR itemData;
};
using LPMEASUREITEMSTRUCT = MEASUREITEMSTRUCT*;

struct TPMPARAMS {
  UINT cbSize;
  RECT rcExclude;
};
using LPTPMPARAMS = TPMPARAMS*;

HMENU CreatePopupMenu();
HMENU CreateMenu();
// Destroys the menu and its sub-menus. FALSE for a bad handle.
BOOL DestroyMenu(HMENU menu);
BOOL IsMenu(HMENU menu);

// Appends an item: MF_STRING with UTF-8 (A) or UTF-16 (W) text, MF_SEPARATOR, MF_OWNERDRAW
// (`item` is then the item's data, passed back in the owner-draw messages), MF_POPUP (`id` is
// the sub-menu); MF_CHECKED and MF_GRAYED give the first state.
BOOL AppendMenuA(HMENU menu, UINT flags, UINT_PTR id, LPCSTR item);
BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR id, LPCWSTR item);
inline BOOL AppendMenu(HMENU menu, UINT flags, UINT_PTR id, LPCSTR item) {
  return AppendMenuA(menu, flags, id, item);
}
// Removes an item by command (MF_BYCOMMAND, searching sub-menus too) or position; DeleteMenu
// also destroys the item's sub-menu.
BOOL RemoveMenu(HMENU menu, UINT item, UINT flags);
BOOL DeleteMenu(HMENU menu, UINT item, UINT flags);
int GetMenuItemCount(HMENU menu);  // -1 for a bad handle
// The command of the item at a position; 0xFFFFFFFF for a sub-menu or a bad position.
UINT GetMenuItemID(HMENU menu, int position);
HMENU GetSubMenu(HMENU menu, int position);
// Returns the previous check state (MF_CHECKED or MF_UNCHECKED), 0xFFFFFFFF when no such item.
DWORD CheckMenuItem(HMENU menu, UINT item, UINT flags);
// Returns the previous state (MF_GRAYED, MF_DISABLED or MF_ENABLED), -1 when no such item.
BOOL EnableMenuItem(HMENU menu, UINT item, UINT flags);
// The item's flags (type and state); 0xFFFFFFFF when no such item.
UINT GetMenuState(HMENU menu, UINT item, UINT flags);
// The item's text (UTF-8 / UTF-16); returns its length, 0 for none.
int GetMenuStringA(HMENU menu, UINT item, LPSTR buffer, int buffer_size, UINT flags);
int GetMenuStringW(HMENU menu, UINT item, LPWSTR buffer, int buffer_size, UINT flags);

// A menu from a module's templates (platform::RegisterMenuTemplate), by number
// (MAKEINTRESOURCE); nullptr when the module has no such menu.
HMENU LoadMenu(HINSTANCE module, LPCSTR name);

// Shows the popup menu with its top-left corner at the screen point and runs the nested loop.
// With TPM_RETURNCMD returns the chosen command (0 when cancelled); otherwise posts WM_COMMAND
// with it to `owner` and returns TRUE when an item was chosen. TPM_RIGHTBUTTON lets the right
// button choose too. FALSE when the menu is bad or another menu is open on this thread.
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner,
                    const RECT* ignored);
BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, LPTPMPARAMS params);
// Cancels the open menu of this thread.
BOOL EndMenu();

namespace platform {

// A menu template item; a non-empty `items` makes a pop-up.
struct MenuTemplateItem {
  UINT id = 0;
  std::string text;  // UTF-8; empty with MF_SEPARATOR
  UINT flags = MF_STRING;
  std::vector<MenuTemplateItem> items;
};
// Registers menu `id` of a module for LoadMenu; a later registration replaces it.
void RegisterMenuTemplate(HINSTANCE module, UINT id, std::vector<MenuTemplateItem> items);

// What an open menu shows, per item.
struct OpenMenuItem {
  UINT id = 0;
  std::string text;  // UTF-8; the owner's text for owner-drawn items that carry one
  bool checked = false;
  bool grayed = false;
  bool owner_drawn = false;
  bool separator = false;
  bool popup = false;
};
// Called on the tracking thread when a menu opens (with its window and items) and when it
// closes (window null, the chosen command or 0). Process-wide; null to remove.
using MenuHook =
    std::function<void(HWND menu_window, const std::vector<OpenMenuItem>& items, UINT chosen)>;
void SetMenuHook(MenuHook hook);

// An owner-drawn item may carry a display text besides its data: the menu kit gives it, and
// the container shows it. FALSE when no such item.
BOOL SetMenuItemDisplayText(HMENU menu, UINT item, UINT flags, const std::u16string& text);

// An item text as shown: without its '&' marks ("&&" stays one '&'); *mnemonic (may be null)
// receives the character after the first mark, 0 when there is none.
std::u16string MenuTextWithoutMarks(const std::u16string& text, char16_t* mnemonic = nullptr);

// The data of an owner-drawn item, 0 for others or no such item.
ULONG_PTR GetMenuItemData(HMENU menu, UINT item, UINT flags);

// The menu the calling thread tracks, nullptr when none; its window.
HMENU TrackingMenu();
HWND OpenMenuWindow();
// Chooses an item of the open menu by command or by its text (the '&' marks ignored, blanks
// at both ends ignored); FALSE when no menu is open or no enabled item matches. The loop ends
// with that choice once it runs again.
BOOL ChooseOpenMenuItem(UINT id);
BOOL ChooseOpenMenuItemByText(const std::string& text);

// The calling thread's idle hook: nested loops (menus, rectangle tracking) call it when their
// queue is empty. It returns false when it has nothing more to give, which cancels the loop.
// Without a hook the loop waits for input.
using IdleHook = std::function<bool()>;
void SetIdleHook(IdleHook hook);
// Runs the thread's idle hook; true when there is none (*has_hook false: the loop waits for
// input) or it returned true. Nested loops call it; a loop inside a hook's work may call it
// again.
bool RunIdleHook(bool* has_hook);

}  // namespace platform

#pragma GCC visibility pop
