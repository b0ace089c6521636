/*
 * Keeps menus in a process-wide table keyed by handle, and shows one as a popup window driven by a
 * nested message loop. Functions on handles take the table lock, look the menu or item up and work
 * on it in place. Opening a menu copies its items into a per-thread tracking record, so painting,
 * mouse, keyboard and script choices use that snapshot without the lock. Input and outside callers
 * end the loop through one shared finishing step, which records the chosen command. The lock is
 * not recursive, so it is released before window messages, hooks or other menu functions run.
 */
#include "platform/window/menu.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/gdi/gdi.h"
#include "platform/text/utf.h"
#include "platform/window/input.h"
#include "platform/window/message_queue.h"

namespace {

// A separator, text, owner-drawn or pop-up entry, told apart by its flags alone. A pop-up keeps id
// 0 and is reached through `submenu`; the other kinds leave `submenu` null.
struct MenuItem {
  UINT id = 0;
  UINT flags = 0;  // type (MF_SEPARATOR, MF_OWNERDRAW, MF_POPUP) and state (MF_CHECKED, MF_GRAYED)
  std::u16string text;
  // The caller's value for an owner-drawn item, handed back in the measure and draw requests and
  // never read through here.
  ULONG_PTR data = 0;
  HMENU submenu = nullptr;
};

// The order of `items` is both the display order and the numbering used by MF_BYPOSITION, so
// erasing one shifts the positions after it.
struct MenuObject {
  std::vector<MenuItem> items;
};

// Menus are process-wide like their handles; one lock guards them all.
struct MenuTables {
  std::mutex mutex;
  // Handles grow by 16 and are not reused: the first menu is 0x70000, the next 0x70010. A handle
  // kept after its menu was destroyed therefore fails the lookup instead of reaching a newer menu.
  uintptr_t next_handle = 0x70000;
  std::map<uintptr_t, MenuObject> menus;
  // Keyed by module and menu number, so two modules may use the same number.
  std::map<std::pair<HINSTANCE, UINT>, std::vector<platform::MenuTemplateItem>> templates;
  platform::MenuHook hook;
};

// Built on first use, so a static initializer in another unit can register a template before this
// unit's own globals are set up.
MenuTables& Tables() {
  static MenuTables tables;
  return tables;
}

// Needs the table lock.
MenuObject* FindMenuLocked(HMENU menu) {
  // The handle is only a map key and is never dereferenced, so a null or stale one simply gives
  // nullptr.
  auto found = Tables().menus.find(reinterpret_cast<uintptr_t>(menu));
  return found == Tables().menus.end() ? nullptr : &found->second;
}

// Needs the table lock. By command the sub-menus are searched too.
MenuItem* FindItemLocked(HMENU menu, UINT item, UINT flags, HMENU* holder = nullptr) {
  MenuObject* object = FindMenuLocked(menu);
  if (object == nullptr) return nullptr;
  if (flags & MF_BYPOSITION) {
    if (item >= object->items.size()) return nullptr;
    if (holder != nullptr) *holder = menu;
    return &object->items[item];
  }
  // Items of this level win over equal ids deeper down, which is why the sub-menus wait for a
  // second pass. Pop-up entries never match by command; they can be reached by position only.
  for (MenuItem& entry : object->items) {
    if (!(entry.flags & MF_POPUP) && entry.id == item) {
      if (holder != nullptr) *holder = menu;
      return &entry;
    }
  }
  for (MenuItem& entry : object->items) {
    if (entry.flags & MF_POPUP) {
      if (MenuItem* inner = FindItemLocked(entry.submenu, item, flags, holder)) return inner;
    }
  }
  return nullptr;
}

HMENU NewMenu() {
  MenuTables& tables = Tables();
  std::lock_guard lock(tables.mutex);
  const uintptr_t handle = tables.next_handle;
  tables.next_handle += 16;
  tables.menus[handle] = MenuObject{};
  return reinterpret_cast<HMENU>(handle);
}

// Takes the table lock itself, so callers must not hold it. Returns FALSE, with nothing appended,
// for a bad menu or a pop-up whose sub-menu does not exist.
BOOL AppendItem(HMENU menu, UINT flags, UINT_PTR id, std::u16string text, ULONG_PTR data) {
  std::lock_guard lock(Tables().mutex);
  MenuObject* object = FindMenuLocked(menu);
  if (object == nullptr) return FALSE;
  MenuItem item;
  // MF_BYPOSITION says how to look an item up and is no property of the item, so it is not stored.
  item.flags = flags & ~MF_BYPOSITION;
  if (flags & MF_POPUP) {
    item.submenu = reinterpret_cast<HMENU>(id);
    if (FindMenuLocked(item.submenu) == nullptr) return FALSE;
  } else {
    item.id = static_cast<UINT>(id);
  }
  // Separators and owner-drawn items start without text; an owner-drawn one can get some later
  // through SetMenuItemDisplayText.
  if (!(flags & (MF_SEPARATOR | MF_OWNERDRAW))) item.text = std::move(text);
  if (flags & MF_OWNERDRAW) item.data = data;
  object->items.push_back(std::move(item));
  return TRUE;
}

// Works depth first: a sub-menu must be complete and have its handle before its parent can append
// it, because AppendItem checks that handle. Call without the table lock, which every step here
// takes for itself.
HMENU BuildFromTemplate(const std::vector<platform::MenuTemplateItem>& items) {
  HMENU menu = NewMenu();
  for (const platform::MenuTemplateItem& item : items) {
    if (!item.items.empty()) {
      HMENU sub = BuildFromTemplate(item.items);
      AppendMenuA(menu, MF_POPUP | item.flags, reinterpret_cast<UINT_PTR>(sub), item.text.c_str());
    } else {
      AppendMenuA(menu, item.flags, item.id, item.text.c_str());
    }
  }
  return menu;
}

std::u16string WithoutMarks(const std::u16string& text, char16_t* mnemonic = nullptr) {
  return platform::MenuTextWithoutMarks(text, mnemonic);
}

// Folds only A to Z; other letters compare exactly.
char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

// --- The open menu -----------------------------------------------------------------------

constexpr char kMenuClass[] = "#32768";
constexpr int kBorder = 3;        // frame line and padding around the items
constexpr int kCheckColumn = 22;  // left of the texts: the check mark
constexpr int kRightMargin = 24;
constexpr int kItemHeight = 20;
constexpr int kSeparatorHeight = 9;
constexpr COLORREF kMenuBack = RGB(240, 240, 240);
constexpr COLORREF kMenuFrame = RGB(128, 128, 128);
constexpr COLORREF kHighlight = RGB(0, 120, 215);
constexpr COLORREF kGrayText = RGB(128, 128, 128);

// Lives on the stack of Track for as long as the menu is open. `items` and `rects` run in
// parallel, index by index, and `highlight` indexes both, with -1 for no highlight. `chosen` stays
// 0 when the menu is cancelled.
struct Tracking {
  HMENU menu = nullptr;
  HWND window = nullptr;
  HWND owner = nullptr;
  UINT flags = 0;
  HFONT font = nullptr;
  // Later changes to the menu, such as a new check state or its destruction, do not touch what is
  // already open.
  std::vector<MenuItem> items;  // a copy taken at opening
  std::vector<RECT> rects;      // client coordinates
  int highlight = -1;
  bool done = false;
  UINT chosen = 0;
};

// The menu the thread tracks; only one at a time per thread.
thread_local Tracking* t_tracking = nullptr;
// Each thread has its own hook, so setting one affects only nested loops on that thread.
thread_local platform::IdleHook t_idle_hook;

// The one test for whether an item can be highlighted or chosen, shared by mouse, keyboard and
// script choice. Pop-up entries fail it, so they are shown but cannot be picked.
bool Selectable(const MenuItem& item) {
  return !(item.flags & (MF_SEPARATOR | MF_GRAYED | MF_DISABLED | MF_POPUP));
}

// The first call decides: a cancel that arrives after a choice, for example from losing the
// capture, leaves the choice in place. It only marks the end; Track closes the window when its
// loop next tests `done`.
void Finish(Tracking& tracking, UINT chosen) {
  if (tracking.done) return;
  tracking.done = true;
  tracking.chosen = chosen;
}

// PtInRect leaves out the right and bottom edges, so a point on the line between two items belongs
// to the lower one. The border gives -1.
int ItemAt(const Tracking& tracking, POINT point) {
  for (size_t i = 0; i < tracking.rects.size(); ++i) {
    if (PtInRect(&tracking.rects[i], point)) return static_cast<int>(i);
  }
  return -1;
}

void DrawCheckMark(HDC dc, const RECT& item, COLORREF color) {
  HPEN pen = CreatePen(PS_SOLID, 2, color);
  HGDIOBJ old = SelectObject(dc, pen);
  // The stroke runs from 6 to 16 pixels right of the item's edge, inside the 22-pixel check
  // column, so it does not reach the text.
  const int x = item.left + 6;
  const int y = (item.top + item.bottom) / 2;
  MoveToEx(dc, x, y, nullptr);
  LineTo(dc, x + 3, y + 3);
  LineTo(dc, x + 10, y - 4);
  // The pen has to leave the DC before it is deleted, since a selected GDI object must not be
  // destroyed.
  SelectObject(dc, old);
  DeleteObject(pen);
}

// Repaints the whole client area each time. It relies on LayOut having filled one rectangle per
// item.
void PaintMenu(HWND window, Tracking& tracking) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  RECT client;
  GetClientRect(window, &client);
  HBRUSH back = CreateSolidBrush(kMenuBack);
  FillRect(dc, &client, back);
  DeleteObject(back);
  HBRUSH frame = CreateSolidBrush(kMenuFrame);
  FrameRect(dc, &client, frame);
  DeleteObject(frame);
  HGDIOBJ old_font = SelectObject(dc, tracking.font);
  SetBkMode(dc, TRANSPARENT);
  for (size_t i = 0; i < tracking.items.size(); ++i) {
    const MenuItem& item = tracking.items[i];
    RECT rect = tracking.rects[i];
    const bool selected = static_cast<int>(i) == tracking.highlight;
    if (item.flags & MF_SEPARATOR) {
      const int y = (rect.top + rect.bottom) / 2;
      HPEN pen = CreatePen(PS_SOLID, 1, kMenuFrame);
      HGDIOBJ old = SelectObject(dc, pen);
      MoveToEx(dc, rect.left + 2, y, nullptr);
      LineTo(dc, rect.right - 2, y);
      SelectObject(dc, old);
      DeleteObject(pen);
      continue;
    }
    if (item.flags & MF_OWNERDRAW) {
      DRAWITEMSTRUCT draw{};
      draw.CtlType = ODT_MENU;
      draw.itemID = item.id;
      draw.itemAction = ODA_DRAWENTIRE;
      draw.itemState = (selected ? ODS_SELECTED : 0) |
                       ((item.flags & MF_CHECKED) ? ODS_CHECKED : 0) |
                       ((item.flags & MF_GRAYED) ? ODS_GRAYED : 0);
      // For menus this field carries the menu handle, not a window.
      draw.hwndItem = reinterpret_cast<HWND>(tracking.menu);
      draw.hDC = dc;
      draw.rcItem = rect;
      draw.itemData = item.data;
      // Sent rather than posted, because `draw` is on this stack and the DC is valid only until
      // EndPaint.
      SendMessage(tracking.owner, WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&draw));
      continue;
    }
    COLORREF text_color = RGB(0, 0, 0);
    if (selected) {
      HBRUSH highlight = CreateSolidBrush(kHighlight);
      FillRect(dc, &rect, highlight);
      DeleteObject(highlight);
      text_color = RGB(255, 255, 255);
    }
    if (item.flags & MF_GRAYED) text_color = kGrayText;
    if (item.flags & MF_CHECKED) DrawCheckMark(dc, rect, text_color);
    SetTextColor(dc, text_color);
    const std::u16string plain = WithoutMarks(item.text);
    SIZE extent{};
    GetTextExtentPoint32W(dc, plain.c_str(), static_cast<int>(plain.size()), &extent);
    // Centres the text vertically: in a 20-pixel row, text 14 pixels high starts 3 pixels below
    // the top.
    TextOutW(dc, rect.left + kCheckColumn, rect.top + (rect.bottom - rect.top - extent.cy) / 2,
             plain.c_str(), static_cast<int>(plain.size()));
  }
  SelectObject(dc, old_font);
  EndPaint(window, &paint);
}

LRESULT MenuWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  Tracking* tracking = t_tracking;
  // While Track is still creating the window, or has begun to close it, `tracking->window` is not
  // this handle, so those messages get default handling and cannot finish the menu.
  if (tracking == nullptr || tracking->window != window) {
    return DefWindowProc(window, message, wparam, lparam);
  }
  // Under capture the pointer may be left of or above the window, so the words are read as signed:
  // 0xFFFF is -1, not 65535.
  const POINT point{static_cast<SHORT>(LOWORD(lparam)), static_cast<SHORT>(HIWORD(lparam))};
  RECT client;
  GetClientRect(window, &client);
  switch (message) {
    case WM_PAINT:
      PaintMenu(window, *tracking);
      return 0;
    case WM_ERASEBKGND:
      // Reports the background as done, since PaintMenu fills the whole client area itself;
      // erasing first would only flicker.
      return 1;
    case WM_MOUSEMOVE: {
      int at = ItemAt(*tracking, point);
      if (at >= 0 && !Selectable(tracking->items[at])) at = -1;
      // Repaints only when the highlight moves to another item, not for every pointer step.
      if (at != tracking->highlight) {
        tracking->highlight = at;
        InvalidateRect(window, nullptr, FALSE);
      }
      return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
      // A press inside the window does nothing yet, because items are chosen on release.
      if (!PtInRect(&client, point)) Finish(*tracking, 0);
      return 0;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP: {
      if (message == WM_RBUTTONUP && !(tracking->flags & TPM_RIGHTBUTTON)) return 0;
      const int at = ItemAt(*tracking, point);
      // A release elsewhere, or over an item that cannot be chosen, leaves the menu open.
      if (at >= 0 && Selectable(tracking->items[at])) Finish(*tracking, tracking->items[at].id);
      return 0;
    }
    case WM_CAPTURECHANGED:
      // `lparam` names the window that gains the capture. Without the capture, presses outside
      // would no longer arrive here, so the menu is cancelled.
      if (reinterpret_cast<HWND>(lparam) != window) Finish(*tracking, 0);
      return 0;
    default:
      return DefWindowProc(window, message, wparam, lparam);
  }
}

bool RegisterMenuClass() {
  WNDCLASS existing{};
  // A second registration under the same name would fail, so an existing class counts as success.
  if (GetClassInfo(nullptr, kMenuClass, &existing)) return true;
  WNDCLASS menu_class{};
  menu_class.lpfnWndProc = &MenuWindowProc;
  menu_class.lpszClassName = kMenuClass;
  return RegisterClass(&menu_class) != 0;
}

// Steps to the next selectable item in the direction of `step`, wrapping at both ends. With 3
// items and the highlight on 0, a step of -1 gives (0 - 1 + 3) % 3 = 2. With no highlight, down
// starts at the first item and up at the last.
void MoveHighlight(Tracking& tracking, int step) {
  const int count = static_cast<int>(tracking.items.size());
  if (count == 0) return;
  int at = tracking.highlight;
  // At most one full round, so a menu with nothing selectable ends the search and keeps its
  // highlight.
  for (int tries = 0; tries < count; ++tries) {
    at = at < 0 ? (step > 0 ? 0 : count - 1) : (at + step + count) % count;
    if (Selectable(tracking.items[at])) {
      tracking.highlight = at;
      InvalidateRect(tracking.window, nullptr, FALSE);
      return;
    }
  }
}

// A typed character: the owner answers WM_MENUCHAR; without an answer the item whose mark
// names the character is chosen.
void MenuCharacter(Tracking& tracking, char16_t character) {
  const LRESULT answer =
      SendMessage(tracking.owner, WM_MENUCHAR, MAKELONG(static_cast<WORD>(character), MF_POPUP),
                  reinterpret_cast<LPARAM>(tracking.menu));
  // The answer packs the action in the high word and a zero-based position in the low word:
  // 0x00020001 means MNC_EXECUTE on the second item.
  const UINT kind = HIWORD(static_cast<DWORD>(answer));
  const size_t position = LOWORD(static_cast<DWORD>(answer));
  if (kind == MNC_CLOSE) {
    Finish(tracking, 0);
    return;
  }
  // MNC_IGNORE or a position past the end falls through to the search by mark; a valid position on
  // an unselectable item does nothing at all.
  if ((kind == MNC_EXECUTE || kind == MNC_SELECT) && position < tracking.items.size()) {
    if (!Selectable(tracking.items[position])) return;
    if (kind == MNC_EXECUTE) {
      Finish(tracking, tracking.items[position].id);
    } else {
      tracking.highlight = static_cast<int>(position);
      InvalidateRect(tracking.window, nullptr, FALSE);
    }
    return;
  }
  for (const MenuItem& item : tracking.items) {
    char16_t mnemonic = 0;
    WithoutMarks(item.text, &mnemonic);
    // An unselectable item does not stop the search, so a later item with the same mark can still
    // be chosen.
    if (mnemonic != 0 && Lower(mnemonic) == Lower(character) && Selectable(item)) {
      Finish(tracking, item.id);
      return;
    }
  }
}

// Keyboard input while the menu is open goes to the menu; true when the message was one.
bool MenuKey(Tracking& tracking, const MSG& message) {
  switch (message.message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      switch (message.wParam) {
        case VK_ESCAPE:
          Finish(tracking, 0);
          break;
        case VK_UP:
          MoveHighlight(tracking, -1);
          break;
        case VK_DOWN:
          MoveHighlight(tracking, 1);
          break;
        case VK_RETURN:
          // Enter without a highlight leaves the menu open.
          if (tracking.highlight >= 0) Finish(tracking, tracking.items[tracking.highlight].id);
          break;
        default:
          break;
      }
      return true;
    case WM_CHAR:
      // Escape and Enter were already handled as key presses; their characters must not be offered
      // to the owner as mnemonics too.
      if (message.wParam != 0x1B && message.wParam != u'\r') {
        MenuCharacter(tracking, static_cast<char16_t>(message.wParam));
      }
      return true;
    case WM_KEYUP:
    case WM_SYSKEYUP:
      return true;
    default:
      return false;
  }
}

std::vector<platform::OpenMenuItem> DescribeItems(const std::vector<MenuItem>& items) {
  std::vector<platform::OpenMenuItem> described;
  for (const MenuItem& item : items) {
    platform::OpenMenuItem entry;
    entry.id = item.id;
    // The text keeps its '&' marks, and is empty for an owner-drawn item that was given no display
    // text.
    entry.text = platform::Utf16ToUtf8(item.text);
    entry.checked = (item.flags & MF_CHECKED) != 0;
    entry.grayed = (item.flags & (MF_GRAYED | MF_DISABLED)) != 0;
    entry.owner_drawn = (item.flags & MF_OWNERDRAW) != 0;
    entry.separator = (item.flags & MF_SEPARATOR) != 0;
    entry.popup = (item.flags & MF_POPUP) != 0;
    described.push_back(std::move(entry));
  }
  return described;
}

void CallMenuHook(HWND window, const std::vector<MenuItem>& items, UINT chosen) {
  platform::MenuHook hook;
  {
    std::lock_guard lock(Tables().mutex);
    // The hook is copied and called after the lock is released, so it may use the menu functions,
    // SetMenuHook included, without deadlocking.
    hook = Tables().hook;
  }
  if (hook) hook(window, DescribeItems(items), chosen);
}

// Lays the items out (measuring owner-drawn ones through the owner) and returns the window
// size.
SIZE LayOut(Tracking& tracking) {
  HDC measure = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(measure, tracking.font);
  int width = 80;
  std::vector<int> heights;
  for (const MenuItem& item : tracking.items) {
    int item_width = 0;
    int item_height = kItemHeight;
    if (item.flags & MF_SEPARATOR) {
      item_height = kSeparatorHeight;
    } else if (item.flags & MF_OWNERDRAW) {
      // Width and height start at 0, so an owner that leaves the request unanswered gets a row one
      // pixel high.
      MEASUREITEMSTRUCT request{ODT_MENU, 0, item.id, 0, 0, item.data};
      SendMessage(tracking.owner, WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&request));
      // Limited while still unsigned, so a huge answer cannot turn into a negative int.
      item_width = static_cast<int>(std::min<UINT>(request.itemWidth, 2000));
      item_height = static_cast<int>(std::clamp<UINT>(request.itemHeight, 1, 200));
    } else {
      const std::u16string plain = WithoutMarks(item.text);
      SIZE extent{};
      GetTextExtentPoint32W(measure, plain.c_str(), static_cast<int>(plain.size()), &extent);
      item_width = kCheckColumn + extent.cx + kRightMargin;
    }
    width = std::max(width, item_width);
    heights.push_back(item_height);
  }
  SelectObject(measure, old);
  DeleteDC(measure);
  // Second pass: the rectangles wait until the widest item is known, because all rows share that
  // width and the whole row reacts to the pointer.
  int y = kBorder;
  tracking.rects.clear();
  for (int height : heights) {
    tracking.rects.push_back(RECT{kBorder, y, kBorder + width, y + height});
    y += height;
  }
  return SIZE{width + 2 * kBorder, y + kBorder};
}

// Opens the menu, runs its loop and returns the chosen command, 0 when cancelled, or -1 when it
// could not be opened. A second menu on the same thread is refused, as can happen when the owner's
// message handler tries to open one from inside this loop.
int Track(HMENU menu, UINT flags, int x, int y, HWND owner) {
  if (t_tracking != nullptr || owner == nullptr || !IsWindow(owner)) return -1;
  Tracking tracking;
  tracking.menu = menu;
  tracking.owner = owner;
  tracking.flags = flags;
  {
    std::lock_guard lock(Tables().mutex);
    MenuObject* object = FindMenuLocked(menu);
    if (object == nullptr) return -1;
    tracking.items = object->items;
  }
  if (!RegisterMenuClass()) return -1;
  LOGFONT logfont{};
  // A negative height asks for a character height of 12 rather than a cell height.
  logfont.lfHeight = -12;
  logfont.lfWeight = FW_NORMAL;
  logfont.lfCharSet = DEFAULT_CHARSET;
  // Copies one character less than the field holds; the zeroed structure supplies the terminator.
  std::strncpy(logfont.lfFaceName, "Arial", LF_FACESIZE - 1);
  tracking.font = CreateFontIndirect(&logfont);
  // Set before LayOut, so an owner answering WM_MEASUREITEM can already ask for the tracked menu.
  // It points into this stack frame, so every return from here on has to clear it and delete the
  // font.
  t_tracking = &tracking;
  const SIZE size = LayOut(tracking);
  const SIZE screen = platform::ScreenSize();
  // The menu stays on the screen: moved left or up when it would leave it.
  if (x + size.cx > screen.cx) x = std::max(0, screen.cx - size.cx);
  // On a screen 600 high, a menu 100 high asked for at y 590 opens at 500; one taller than the
  // screen starts at 0, so its top stays visible.
  if (y + size.cy > screen.cy) y = std::max(0, screen.cy - size.cy);
  HWND top_owner = GetAncestor(owner, GA_ROOT);
  tracking.window = CreateWindowEx(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, kMenuClass, "", WS_POPUP, x, y,
                                   size.cx, size.cy, top_owner, nullptr, nullptr, nullptr);
  if (tracking.window == nullptr) {
    t_tracking = nullptr;
    DeleteObject(tracking.font);
    return -1;
  }
  // Shown without activation, so the owner's window stays the active one.
  ShowWindow(tracking.window, SW_SHOWNA);
  UpdateWindow(tracking.window);
  // The capture brings in mouse input from outside the window too, which is how a press elsewhere
  // cancels the menu.
  SetCapture(tracking.window);
  // The hook may choose an item right here; the loop below then does not run at all.
  CallMenuHook(tracking.window, tracking.items, 0);

  while (!tracking.done) {
    MSG message;
    if (PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        // The peek took the quit message off the queue, so it is posted again for the outer loop
        // to end as well.
        PostQuitMessage(static_cast<int>(message.wParam));
        Finish(tracking, 0);
        break;
      }
      if (MenuKey(tracking, message)) continue;
      DispatchMessage(&message);
      continue;
    }
    // Checked whenever the queue is empty, since a handler just dispatched may have destroyed
    // either window.
    if (!IsWindow(owner) || !IsWindow(tracking.window)) {
      Finish(tracking, 0);
      break;
    }
    bool has_hook = false;
    if (!platform::RunIdleHook(&has_hook)) {
      Finish(tracking, 0);
      break;
    }
    // With a hook the loop goes straight round again. Without one it waits for input, but at most
    // 50 ms, so the window checks above are repeated even when no message comes.
    if (!has_hook) MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
  }
  const UINT chosen = tracking.chosen;
  HWND window = tracking.window;
  tracking.window = nullptr;  // the procedure no longer acts for it
  // Only gives up the capture if the menu still holds it; another window may have taken it, which
  // is one way the menu gets cancelled.
  if (GetCapture() == window) ReleaseCapture();
  if (IsWindow(window)) DestroyWindow(window);
  // Cleared before the closing hook call, so that the hook sees no open menu and may open a new
  // one.
  t_tracking = nullptr;
  DeleteObject(tracking.font);
  CallMenuHook(nullptr, tracking.items, chosen);
  return static_cast<int>(chosen);
}

}  // namespace

HMENU CreatePopupMenu() { return NewMenu(); }

HMENU CreateMenu() { return NewMenu(); }

BOOL DestroyMenu(HMENU menu) {
  // Sub-menus are collected first and destroyed after the lock is released, because each recursive
  // call locks again. Removing this menu before descending also stops the recursion if a menu
  // contains itself: the second visit finds nothing.
  std::vector<HMENU> subs;
  {
    std::lock_guard lock(Tables().mutex);
    MenuObject* object = FindMenuLocked(menu);
    if (object == nullptr) return FALSE;
    for (const MenuItem& item : object->items) {
      if (item.flags & MF_POPUP) subs.push_back(item.submenu);
    }
    Tables().menus.erase(reinterpret_cast<uintptr_t>(menu));
  }
  for (HMENU sub : subs) DestroyMenu(sub);
  return TRUE;
}

BOOL IsMenu(HMENU menu) {
  std::lock_guard lock(Tables().mutex);
  return FindMenuLocked(menu) != nullptr ? TRUE : FALSE;
}

BOOL AppendMenuA(HMENU menu, UINT flags, UINT_PTR id, LPCSTR item) {
  if (flags & MF_OWNERDRAW) {
    // For owner-drawn items the pointer value itself is stored as data, so it need not point to a
    // string.
    return AppendItem(menu, flags, id, u"", reinterpret_cast<ULONG_PTR>(item));
  }
  return AppendItem(menu, flags, id, platform::Utf8ToUtf16(item != nullptr ? item : ""), 0);
}

BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR id, LPCWSTR item) {
  if (flags & MF_OWNERDRAW) {
    return AppendItem(menu, flags, id, u"", reinterpret_cast<ULONG_PTR>(item));
  }
  return AppendItem(menu, flags, id, item != nullptr ? std::u16string(item) : std::u16string(), 0);
}

namespace {
BOOL Remove(HMENU menu, UINT item, UINT flags, bool destroy_sub) {
  HMENU sub = nullptr;
  {
    std::lock_guard lock(Tables().mutex);
    HMENU holder = nullptr;
    MenuItem* found = FindItemLocked(menu, item, flags, &holder);
    if (found == nullptr) return FALSE;
    MenuObject* object = FindMenuLocked(holder);
    // Turns the found pointer into an iterator of the vector that holds it. That must be the
    // holder's vector, because a search by command may have ended in a sub-menu.
    const auto at = object->items.begin() + (found - object->items.data());
    sub = at->submenu;
    object->items.erase(at);
  }
  // Runs after the lock is released, since DestroyMenu takes it. RemoveMenu skips this, so a
  // removed sub-menu stays alive under its handle.
  if (destroy_sub && sub != nullptr) DestroyMenu(sub);
  return TRUE;
}
}  // namespace

BOOL RemoveMenu(HMENU menu, UINT item, UINT flags) { return Remove(menu, item, flags, false); }

BOOL DeleteMenu(HMENU menu, UINT item, UINT flags) { return Remove(menu, item, flags, true); }

int GetMenuItemCount(HMENU menu) {
  std::lock_guard lock(Tables().mutex);
  MenuObject* object = FindMenuLocked(menu);
  return object == nullptr ? -1 : static_cast<int>(object->items.size());
}

UINT GetMenuItemID(HMENU menu, int position) {
  std::lock_guard lock(Tables().mutex);
  // A negative position becomes a huge unsigned one and fails the range check: -1 turns into
  // 0xFFFFFFFF.
  MenuItem* item = FindItemLocked(menu, static_cast<UINT>(position), MF_BYPOSITION);
  if (item == nullptr || (item->flags & MF_POPUP)) return 0xFFFFFFFF;
  return item->id;
}

HMENU GetSubMenu(HMENU menu, int position) {
  std::lock_guard lock(Tables().mutex);
  MenuItem* item = FindItemLocked(menu, static_cast<UINT>(position), MF_BYPOSITION);
  return item != nullptr && (item->flags & MF_POPUP) ? item->submenu : nullptr;
}

// `flags` plays two parts: MF_BYPOSITION selects the lookup and MF_CHECKED the new state. Leaving
// MF_CHECKED out clears the mark.
DWORD CheckMenuItem(HMENU menu, UINT item, UINT flags) {
  std::lock_guard lock(Tables().mutex);
  MenuItem* found = FindItemLocked(menu, item, flags);
  if (found == nullptr) return 0xFFFFFFFF;
  const DWORD previous = found->flags & MF_CHECKED;
  found->flags = (found->flags & ~MF_CHECKED) | (flags & MF_CHECKED);
  return previous;
}

BOOL EnableMenuItem(HMENU menu, UINT item, UINT flags) {
  std::lock_guard lock(Tables().mutex);
  MenuItem* found = FindItemLocked(menu, item, flags);
  if (found == nullptr) return -1;
  const BOOL previous = static_cast<BOOL>(found->flags & (MF_GRAYED | MF_DISABLED));
  // Replaces both state bits together, so passing MF_ENABLED, which is 0, clears graying and
  // disabling at once.
  found->flags = (found->flags & ~(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
  return previous;
}

UINT GetMenuState(HMENU menu, UINT item, UINT flags) {
  std::lock_guard lock(Tables().mutex);
  MenuItem* found = FindItemLocked(menu, item, flags);
  return found == nullptr ? 0xFFFFFFFF : found->flags;
}

int GetMenuStringW(HMENU menu, UINT item, LPWSTR buffer, int buffer_size, UINT flags) {
  std::lock_guard lock(Tables().mutex);
  MenuItem* found = FindItemLocked(menu, item, flags);
  if (found == nullptr) return 0;
  const int length = static_cast<int>(found->text.size());
  // Without a usable buffer the full length is returned, not counting the terminator, so callers
  // can size one first.
  if (buffer == nullptr || buffer_size <= 0) return length;
  // One place is kept for the terminator: 5 characters into a buffer of 4 copies 3 and returns 3.
  const int copied = std::min(length, buffer_size - 1);
  std::copy_n(found->text.data(), copied, buffer);
  buffer[copied] = 0;
  return copied;
}

int GetMenuStringA(HMENU menu, UINT item, LPSTR buffer, int buffer_size, UINT flags) {
  std::u16string text;
  {
    std::lock_guard lock(Tables().mutex);
    MenuItem* found = FindItemLocked(menu, item, flags);
    if (found == nullptr) return 0;
    text = found->text;
  }
  // Lengths here count UTF-8 bytes, so they can exceed those of the W version for the same text.
  // The conversion works on a copy and needs no lock.
  const std::string utf8 = platform::Utf16ToUtf8(text);
  const int length = static_cast<int>(utf8.size());
  if (buffer == nullptr || buffer_size <= 0) return length;
  const int copied = std::min(length, buffer_size - 1);
  std::memcpy(buffer, utf8.data(), copied);
  buffer[copied] = 0;
  return copied;
}

// Each call builds a new, independent menu, which the caller has to destroy.
HMENU LoadMenu(HINSTANCE module, LPCSTR name) {
  const UINT id = static_cast<UINT>(reinterpret_cast<uintptr_t>(name));
  if (reinterpret_cast<uintptr_t>(name) > 0xFFFF) return nullptr;  // numbered menus only
  std::vector<platform::MenuTemplateItem> items;
  {
    std::lock_guard lock(Tables().mutex);
    auto found = Tables().templates.find({module, id});
    if (found == Tables().templates.end()) return nullptr;
    // Copied out, because building the menu takes the lock again for each step.
    items = found->second;
  }
  return BuildFromTemplate(items);
}

BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int /*reserved*/, HWND owner,
                    const RECT* /*ignored*/) {
  const int chosen = Track(menu, flags, x, y, owner);
  if (chosen < 0) return FALSE;
  // Here a cancelled menu and one that could not open both come back as 0.
  if (flags & TPM_RETURNCMD) return chosen;
  if (chosen == 0) return FALSE;
  // Posted, so the owner handles the command after the nested loop has returned.
  PostMessage(owner, WM_COMMAND, static_cast<WPARAM>(chosen), 0);
  return TRUE;
}

BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, LPTPMPARAMS /*params*/) {
  return TrackPopupMenu(menu, flags, x, y, 0, owner, nullptr);
}

// Only marks the menu as cancelled; the window closes when the loop runs again. It affects only a
// menu tracked by the calling thread.
BOOL EndMenu() {
  if (t_tracking == nullptr) return FALSE;
  Finish(*t_tracking, 0);
  return TRUE;
}

namespace platform {

void RegisterMenuTemplate(HINSTANCE module, UINT id, std::vector<MenuTemplateItem> items) {
  std::lock_guard lock(Tables().mutex);
  Tables().templates[{module, id}] = std::move(items);
}

void SetMenuHook(MenuHook hook) {
  std::lock_guard lock(Tables().mutex);
  Tables().hook = std::move(hook);
}

// Flags and data stay as they are. For an owner-drawn item the text is not painted here, but it
// serves the hook's description, the search by mark and the choice by text.
BOOL SetMenuItemDisplayText(HMENU menu, UINT item, UINT flags, const std::u16string& text) {
  std::lock_guard lock(Tables().mutex);
  MenuItem* found = FindItemLocked(menu, item, flags);
  if (found == nullptr) return FALSE;
  found->text = text;
  return TRUE;
}

// "E&xit" gives "Exit" with mnemonic 'x'; "A && &B" gives "A & B" with 'B', since a doubled mark
// names no character. An '&' at the very end has nothing to mark and stays in the text.
std::u16string MenuTextWithoutMarks(const std::u16string& text, char16_t* mnemonic) {
  std::u16string plain;
  if (mnemonic != nullptr) *mnemonic = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'&' && i + 1 < text.size()) {
      ++i;
      if (text[i] != u'&' && mnemonic != nullptr && *mnemonic == 0) *mnemonic = text[i];
    }
    plain.push_back(text[i]);
  }
  return plain;
}

ULONG_PTR GetMenuItemData(HMENU menu, UINT item, UINT flags) {
  std::lock_guard lock(Tables().mutex);
  MenuItem* found = FindItemLocked(menu, item, flags);
  return found == nullptr ? 0 : found->data;
}

HMENU TrackingMenu() { return t_tracking != nullptr ? t_tracking->menu : nullptr; }

HWND OpenMenuWindow() { return t_tracking != nullptr ? t_tracking->window : nullptr; }

// Works on the snapshot taken at opening. A menu that is already finished refuses, so a script
// cannot believe it replaced an earlier choice.
BOOL ChooseOpenMenuItem(UINT id) {
  if (t_tracking == nullptr || t_tracking->done) return FALSE;
  for (const MenuItem& item : t_tracking->items) {
    if (item.id == id && Selectable(item)) {
      Finish(*t_tracking, id);
      return TRUE;
    }
  }
  return FALSE;
}

BOOL ChooseOpenMenuItemByText(const std::string& text) {
  if (t_tracking == nullptr || t_tracking->done) return FALSE;
  const auto trimmed = [](std::u16string value) {
    const size_t first = value.find_first_not_of(u' ');
    if (first == std::u16string::npos) return std::u16string();
    const size_t last = value.find_last_not_of(u' ');
    return value.substr(first, last - first + 1);
  };
  // Marks go first, then the spaces at both ends, so " &Open " matches an item "Open". Letter case
  // counts, and the first selectable match wins.
  const std::u16string wanted = trimmed(WithoutMarks(Utf8ToUtf16(text)));
  for (const MenuItem& item : t_tracking->items) {
    // An empty request matches nothing, so it cannot pick an owner-drawn item that carries no
    // text.
    if (Selectable(item) && !wanted.empty() && trimmed(WithoutMarks(item.text)) == wanted) {
      Finish(*t_tracking, item.id);
      return TRUE;
    }
  }
  return FALSE;
}

void SetIdleHook(IdleHook hook) { t_idle_hook = std::move(hook); }

bool RunIdleHook(bool* has_hook) {
  // Having no hook is not a reason to cancel, hence true; `has_hook` tells the loop to wait for
  // input instead of polling.
  if (!t_idle_hook) {
    if (has_hook != nullptr) *has_hook = false;
    return true;
  }
  if (has_hook != nullptr) *has_hook = true;
  // A copy: the hook's work may replace the thread's hook.
  IdleHook hook = t_idle_hook;
  return hook();
}

}  // namespace platform
