#pragma once
// BCMenu: the owner-drawn menu kit. Items appended through it are owner-drawn items whose text
// (UTF-16) the kit keeps and draws itself: a light face, a check mark for checked items, gray
// text for grayed ones and a framed highlight for the selected one. Item icons are given by
// index, -1 for none (no toolbar pictures are kept, so every item is drawn without one).
// Loading a menu template gives each of its pop-ups a BCMenu object of its own whose items are
// owner-drawn the same way.
//
// Threads: a menu is used on one UI thread; the two drawing-style switches are process-wide.

#include <memory>
#include <string>
#include <vector>

#include "platform/window/afx_menu.h"

#pragma GCC visibility push(default)

class BCMenu : public CMenu {
 public:
  BCMenu() = default;
  ~BCMenu() override;

  // Loads menu `id` of the current resource module; its pop-ups become BCMenu objects
  // (GetSubBCMenu) with owner-drawn items. FALSE when there is no such menu.
  BOOL LoadMenu(UINT id);
  // Appends an item: a separator (MF_SEPARATOR) or a text (UTF-16 or UTF-8) with MF_CHECKED or
  // MF_GRAYED as its first state, drawn by the kit; `icon` is an icon index, -1 for none.
  BOOL AppendMenu(UINT flags, UINT_PTR id, const char16_t* text, int icon = -1);
  BOOL AppendMenu(UINT flags, UINT_PTR id, const char* text, int icon = -1);
  // Removes an item (MF_BYPOSITION or MF_BYCOMMAND) and the kit's data of it.
  BOOL RemoveMenu(UINT item, UINT flags);
  // The kit object of the pop-up at a position of a loaded menu, nullptr for none.
  BCMenu* GetSubBCMenu(int position);

  void MeasureItem(LPMEASUREITEMSTRUCT measure) override;
  void DrawItem(LPDRAWITEMSTRUCT draw) override;

  // The WM_MENUCHAR answer for a kit menu: MNC_EXECUTE with the position of the item whose
  // text marks `character` with '&', else 0 (let the system decide).
  static LRESULT FindKeyboardShortcut(UINT character, UINT flags, CMenu* menu);
  // The process-wide drawing-style switches (kept; the kit draws one style).
  static void SetMenuDrawMode(UINT mode);
  static void SetSelectDisableMode(BOOL select);

 private:
  struct ItemData {
    std::u16string text;
    int icon = -1;
  };
  void AdoptItems();

  std::vector<std::unique_ptr<ItemData>> m_items;
  std::vector<std::unique_ptr<BCMenu>> m_subMenus;
};

#pragma GCC visibility pop
