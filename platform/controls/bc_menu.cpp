/*
 * Measures and draws menu items itself instead of leaving them to the system. Each text item gets
 * an ItemData on the heap whose address is stored in the system menu as the item's data;
 * MeasureItem, DrawItem and FindKeyboardShortcut cast it back, while m_items owns it and must keep
 * it as long as the item exists. Separators carry null data. LoadMenu reaches the same state
 * through AdoptItems, which empties the loaded menu and appends its entries again, wrapping each
 * pop-up in a BCMenu of its own.
 */
#include "platform/controls/bc_menu.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/gdi/gdi.h"
#include "platform/gdi/resources.h"
#include "platform/text/utf.h"

namespace {

constexpr int kItemHeight = 22;
constexpr int kSeparatorHeight = 8;
constexpr int kIconColumn = 24;  // the icon and check mark column left of the text
constexpr int kRightMargin = 20;
constexpr COLORREF kFace = RGB(250, 250, 250);
constexpr COLORREF kIconFace = RGB(228, 228, 228);
constexpr COLORREF kSelectFace = RGB(196, 216, 240);
constexpr COLORREF kSelectFrame = RGB(40, 90, 160);
constexpr COLORREF kGrayText = RGB(141, 141, 141);

std::atomic<UINT> g_draw_mode{0};
// Shared by all kit menus; DrawItem reads it at each paint, so a change shows the next time an
// item is drawn.
std::atomic<BOOL> g_select_disabled{FALSE};

// The kit's one font, made once for the process and kept, like a system menu font.
HFONT KitFont() {
  // The static initialiser runs once, even with several threads. Callers select the font but must
  // not delete it.
  static HFONT font = [] {
    LOGFONT logfont{};
    logfont.lfHeight = -12;
    logfont.lfWeight = FW_NORMAL;
    logfont.lfCharSet = DEFAULT_CHARSET;
    // The structure starts zeroed and the last element is never written, so the name stays
    // terminated.
    std::strncpy(logfont.lfFaceName, "Arial", LF_FACESIZE - 1);
    return CreateFontIndirect(&logfont);
  }();
  return font;
}

std::u16string WithoutMarks(const std::u16string& text, char16_t* mnemonic = nullptr) {
  return ::platform::MenuTextWithoutMarks(text, mnemonic);
}

void FillColor(HDC dc, const RECT& rect, COLORREF color) {
  HBRUSH brush = CreateSolidBrush(color);
  FillRect(dc, &rect, brush);
  DeleteObject(brush);
}

}  // namespace

// This runs before the members are destroyed, so each sub-menu object has given up its handle by
// the time its own destructor runs.
BCMenu::~BCMenu() {
  // The sub-menu objects only wrap pop-ups of this menu: they go with it.
  for (std::unique_ptr<BCMenu>& sub : m_subMenus) sub->Detach();
}

BOOL BCMenu::LoadMenu(UINT id) {
  DestroyMenu();
  m_items.clear();
  m_subMenus.clear();
  if (!CMenu::LoadMenu(id)) return FALSE;
  AdoptItems();
  return TRUE;
}

// Turns the loaded items into kit items, in their order; pop-ups get kit objects of their own.
void BCMenu::AdoptItems() {
  struct Entry {
    UINT id;
    UINT state;
    std::u16string text;
    HMENU sub;
  };
  // Everything is copied out first, because the loop below removes the items it would have to be
  // read from.
  std::vector<Entry> entries;
  const int count = ::GetMenuItemCount(m_hMenu);
  for (int position = 0; position < count; ++position) {
    char16_t text[256] = {};
    ::GetMenuStringW(m_hMenu, position, text, 256, MF_BYPOSITION);
    entries.push_back({::GetMenuItemID(m_hMenu, position),
                       ::GetMenuState(m_hMenu, position, MF_BYPOSITION), text,
                       ::GetSubMenu(m_hMenu, position)});
  }
  while (::GetMenuItemCount(m_hMenu) > 0) ::RemoveMenu(m_hMenu, 0, MF_BYPOSITION);
  for (const Entry& entry : entries) {
    // RemoveMenu detaches a pop-up without destroying it, so the saved handle can be appended
    // again. Pop-ups are tested before separators because, as in Win32, GetMenuState puts a
    // pop-up's item count in the high byte, where a count of 8 reads as MF_SEPARATOR.
    if (entry.sub != nullptr) {
      ::AppendMenuW(m_hMenu, MF_POPUP, reinterpret_cast<UINT_PTR>(entry.sub), entry.text.c_str());
      auto object = std::make_unique<BCMenu>();
      object->Attach(entry.sub);
      // Recursion converts nested pop-ups to any depth.
      object->AdoptItems();
      m_subMenus.push_back(std::move(object));
    } else if (entry.state & MF_SEPARATOR) {
      // The cast picks the UTF-16 overload; a bare nullptr would fit both.
      AppendMenu(MF_SEPARATOR, 0, static_cast<const char16_t*>(nullptr));
    } else {
      AppendMenu(entry.state & (MF_CHECKED | MF_GRAYED), entry.id, entry.text.c_str());
    }
  }
}

BOOL BCMenu::AppendMenu(UINT flags, UINT_PTR id, const char16_t* text, int icon) {
  if (m_hMenu == nullptr && !CreatePopupMenu()) return FALSE;
  // The null item data is how MeasureItem and DrawItem recognise a separator.
  if (flags & MF_SEPARATOR) {
    return ::AppendMenuW(m_hMenu, MF_SEPARATOR | MF_OWNERDRAW, 0, nullptr);
  }
  auto data = std::make_unique<ItemData>();
  data->text = text != nullptr ? text : u"";
  data->icon = icon;
  // With MF_OWNERDRAW the text argument is stored as the item's data, not read as a string. If the
  // call fails, the unique_ptr still owns the data and frees it.
  if (!::AppendMenuW(m_hMenu, MF_OWNERDRAW | (flags & (MF_CHECKED | MF_GRAYED | MF_DISABLED)), id,
                     reinterpret_cast<LPCWSTR>(data.get()))) {
    return FALSE;
  }
  ::platform::SetMenuItemDisplayText(m_hMenu, ::GetMenuItemCount(m_hMenu) - 1, MF_BYPOSITION,
                                     data->text);
  // Moving the unique_ptr leaves the ItemData where it is, so the address held by the menu stays
  // valid even when the vector grows.
  m_items.push_back(std::move(data));
  return TRUE;
}

BOOL BCMenu::AppendMenu(UINT flags, UINT_PTR id, const char* text, int icon) {
  const std::u16string wide = ::platform::Utf8ToUtf16(text != nullptr ? text : "");
  return AppendMenu(flags, id, wide.c_str(), icon);
}

BOOL BCMenu::RemoveMenu(UINT item, UINT flags) {
  // The data must be read before the item is gone. The ItemData is freed only after the removal
  // succeeds, and a separator's zero matches no entry.
  const ULONG_PTR data = ::platform::GetMenuItemData(m_hMenu, item, flags);
  if (!::RemoveMenu(m_hMenu, item, flags)) return FALSE;
  std::erase_if(m_items, [data](const std::unique_ptr<ItemData>& entry) {
    return reinterpret_cast<ULONG_PTR>(entry.get()) == data;
  });
  return TRUE;
}

BCMenu* BCMenu::GetSubBCMenu(int position) {
  HMENU sub = ::GetSubMenu(m_hMenu, position);
  // The match is by handle because m_subMenus holds pop-ups only: one at menu position 3 may be
  // the first element.
  for (std::unique_ptr<BCMenu>& object : m_subMenus) {
    if (object->m_hMenu == sub && sub != nullptr) return object.get();
  }
  return nullptr;
}

void BCMenu::MeasureItem(LPMEASUREITEMSTRUCT measure) {
  if (measure == nullptr) return;
  const auto* data = reinterpret_cast<const ItemData*>(measure->itemData);
  if (data == nullptr) {
    measure->itemWidth = 0;
    measure->itemHeight = kSeparatorHeight;
    return;
  }
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, KitFont());
  const std::u16string plain = WithoutMarks(data->text);
  SIZE extent{};
  GetTextExtentPoint32W(dc, plain.c_str(), static_cast<int>(plain.size()), &extent);
  // The shared font is deselected before its DC is deleted.
  SelectObject(dc, old);
  DeleteDC(dc);
  // The sum mirrors DrawItem's layout: text 50 pixels wide gives 24 + 8 + 50 + 20 = 102.
  measure->itemWidth = static_cast<UINT>(kIconColumn + 8 + extent.cx + kRightMargin);
  measure->itemHeight = kItemHeight;
}

void BCMenu::DrawItem(LPDRAWITEMSTRUCT draw) {
  if (draw == nullptr || draw->hDC == nullptr) return;
  HDC dc = draw->hDC;
  const RECT rect = draw->rcItem;
  const auto* data = reinterpret_cast<const ItemData*>(draw->itemData);
  FillColor(dc, rect, kFace);
  RECT icon_column{rect.left, rect.top, rect.left + kIconColumn, rect.bottom};
  FillColor(dc, icon_column, kIconFace);
  if (data == nullptr) return;  // a separator: the system drew its line
  const bool grayed = (draw->itemState & (ODS_GRAYED | ODS_DISABLED)) != 0;
  // A grayed item is highlighted only when SetSelectDisableMode has allowed it.
  const bool selected = (draw->itemState & ODS_SELECTED) != 0 && (!grayed || g_select_disabled);
  if (selected) {
    // The highlight covers the icon column too, so it must be painted before the check mark and
    // text.
    FillColor(dc, rect, kSelectFace);
    HBRUSH frame = CreateSolidBrush(kSelectFrame);
    FrameRect(dc, &rect, frame);
    DeleteObject(frame);
  }
  const COLORREF text_color = grayed ? kGrayText : RGB(0, 0, 0);
  if (draw->itemState & ODS_CHECKED) {
    HPEN pen = CreatePen(PS_SOLID, 2, text_color);
    HGDIOBJ old = SelectObject(dc, pen);
    // Two strokes form the check mark. In an item spanning 0 to 22 vertically with its left edge
    // at 0, they run from (7, 11) to (10, 14) to (17, 7), inside the 24-pixel column.
    const int x = rect.left + 7;
    const int y = (rect.top + rect.bottom) / 2;
    MoveToEx(dc, x, y, nullptr);
    LineTo(dc, x + 3, y + 3);
    LineTo(dc, x + 10, y - 4);
    SelectObject(dc, old);
    DeleteObject(pen);
  }
  HGDIOBJ old_font = SelectObject(dc, KitFont());
  const int old_mode = SetBkMode(dc, TRANSPARENT);
  const COLORREF old_color = SetTextColor(dc, text_color);
  const std::u16string plain = WithoutMarks(data->text);
  RECT text_rect{rect.left + kIconColumn + 8, rect.top, rect.right - 4, rect.bottom};
  DrawTextW(dc, plain.c_str(), static_cast<int>(plain.size()), &text_rect,
            DT_LEFT | DT_VCENTER | DT_SINGLELINE);
  SetTextColor(dc, old_color);
  SetBkMode(dc, old_mode);
  SelectObject(dc, old_font);
}

LRESULT BCMenu::FindKeyboardShortcut(UINT character, UINT /*flags*/, CMenu* menu) {
  // The search covers the menu passed in, not this object; a null or plain CMenu gives 0.
  auto* kit = dynamic_cast<BCMenu*>(menu);
  if (kit == nullptr) return 0;
  const int count = ::GetMenuItemCount(kit->m_hMenu);
  for (int position = 0; position < count; ++position) {
    const ULONG_PTR data = ::platform::GetMenuItemData(kit->m_hMenu, position, MF_BYPOSITION);
    if (data == 0) continue;
    char16_t mnemonic = 0;
    WithoutMarks(reinterpret_cast<const ItemData*>(data)->text, &mnemonic);
    const auto lower = [](UINT c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
    if (mnemonic != 0 && lower(mnemonic) == lower(character)) {
      // The low word is the item's position and the high word the action. The first match wins
      // when two items share a mnemonic, and 0 means none was found.
      return MAKELONG(static_cast<WORD>(position), static_cast<WORD>(MNC_EXECUTE));
    }
  }
  return 0;
}

void BCMenu::SetMenuDrawMode(UINT mode) { g_draw_mode = mode; }

void BCMenu::SetSelectDisableMode(BOOL select) { g_select_disabled = select; }
