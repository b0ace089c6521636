#pragma once
// "SysTabControl32": a row of tabs above a display area, one tab selected. A click on another
// tab selects it and tells the parent (WM_NOTIFY with TCN_SELCHANGE); TCM_SETCURSEL selects
// without telling. The parent places what a tab shows in the display area (TCM_ADJUSTRECT).
// The tabs' height and the display area's border are fixed, so a window holding a tab
// control can place things without asking it.

#include "platform/base_types.h"
#include "platform/window/window.h"

#pragma GCC visibility push(default)

inline constexpr char WC_TABCONTROL[] = "SysTabControl32";

inline constexpr UINT TCM_FIRST = 0x1300;
inline constexpr UINT TCM_GETITEMCOUNT = TCM_FIRST + 4;
// wParam: the index to insert at (past the end appends); lParam: TCITEMA with TCIF_TEXT.
// Returns the new tab's index, -1 on failure. The first tab inserted is selected.
inline constexpr UINT TCM_INSERTITEMA = TCM_FIRST + 7;
inline constexpr UINT TCM_GETCURSEL = TCM_FIRST + 11;  // -1 when there is no tab
// wParam: the index; returns the previous selection, -1 for an index out of range.
inline constexpr UINT TCM_SETCURSEL = TCM_FIRST + 12;
// wParam FALSE: lParam's window rectangle becomes the display area inside it; TRUE: lParam's
// display area becomes the window rectangle around it.
inline constexpr UINT TCM_ADJUSTRECT = TCM_FIRST + 40;

inline constexpr UINT TCN_FIRST = static_cast<UINT>(-550);
inline constexpr UINT TCN_SELCHANGE = TCN_FIRST - 1;

inline constexpr UINT TCIF_TEXT = 0x0001;

struct TCITEMA {
  UINT mask;
  DWORD dwState;
  DWORD dwStateMask;
  LPSTR pszText;  // UTF-8
  int cchTextMax;
  int iImage;
  LPARAM lParam;
};

namespace platform {
// The tabs' row height and the display area's border, in pixels.
inline constexpr int kTabRowHeight = 21;
inline constexpr int kTabBorder = 3;
}  // namespace platform

#pragma GCC visibility pop
