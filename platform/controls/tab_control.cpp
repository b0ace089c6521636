// The tab control's window procedure.

#include "platform/controls/tab_control.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/gdi/resources.h"
#include "platform/window/message_queue.h"

namespace {

constexpr int kTextPadding = 6;    // each side of a tab's caption
constexpr int kSelectedRaise = 2;  // the selected tab stands this much wider and taller
// Leaves room for the first tab, when selected, to widen by kSelectedRaise and still begin at 0.
constexpr int kFirstTabLeft = 2;

// Lives behind the window's first extra pointer. `selection` is -1 while `items` is empty and a
// valid index from the first insertion on.
struct TabState {
  std::vector<std::string> items;
  int selection = -1;
  HFONT font = nullptr;
};

TabState* StateOf(HWND window) { return reinterpret_cast<TabState*>(GetWindowLongPtr(window, 0)); }

HFONT FontOf(const TabState& state) {
  return state.font != nullptr ? state.font : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

// The tabs' rectangles, left to right, each as drawn when not selected.
std::vector<RECT> TabRects(const TabState& state) {
  std::vector<RECT> rects;
  // A memory DC is enough to measure with, so this works outside painting too, as the click
  // handler needs. The font must be the one Paint uses, or clicks would miss the drawn tabs.
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ previous = SelectObject(dc, FontOf(state));
  int x = kFirstTabLeft;
  for (const std::string& item : state.items) {
    SIZE extent{0, 0};
    GetTextExtentPoint32A(dc, item.c_str(), static_cast<int>(item.size()), &extent);
    // A 30-pixel caption gives a 42-pixel tab: the first is {2, 2, 44, 21} and the next starts at
    // 44.
    const int width = extent.cx + 2 * kTextPadding;
    rects.push_back(RECT{x, kSelectedRaise, x + width, platform::kTabRowHeight});
    x += width;
  }
  SelectObject(dc, previous);
  DeleteDC(dc);
  return rects;
}

// The display area is drawn first so that the selected tab can cover its top edge.
void Paint(HWND window, HDC dc, const TabState& state) {
  RECT client;
  GetClientRect(window, &client);
  FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
  RECT display{client.left, platform::kTabRowHeight - 1, client.right, client.bottom};
  DrawEdge(dc, &display, EDGE_RAISED, BF_RECT);
  SelectObject(dc, FontOf(state));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
  const std::vector<RECT> rects = TabRects(state);
  for (size_t i = 0; i < rects.size(); ++i) {
    RECT tab = rects[i];
    const bool selected = static_cast<int>(i) == state.selection;
    if (selected) {
      // Selected, a first tab of {2, 2, 44, 21} becomes {0, 0, 46, 22}.
      InflateRect(&tab, kSelectedRaise, 0);
      tab.top -= kSelectedRaise;
      tab.bottom += 1;  // over the display area's top line: the tab opens into it
    }
    FillRect(dc, &tab, GetSysColorBrush(COLOR_BTNFACE));
    RECT edge = tab;
    DrawEdge(dc, &edge, EDGE_RAISED, BF_LEFT | BF_TOP | BF_RIGHT);
    DrawTextA(dc, state.items[i].c_str(), static_cast<int>(state.items[i].size()), &tab,
              DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  }
}

// Selecting the current tab again does nothing, so the parent isn't told of a change that didn't
// happen. The selection is stored before the message is sent, as the parent may ask for it with
// TCM_GETCURSEL in its handler. Clicks pass `notify` as true, TCM_SETCURSEL as false.
void Select(HWND window, TabState* state, int index, bool notify) {
  if (index == state->selection) return;
  state->selection = index;
  InvalidateRect(window, nullptr, TRUE);
  if (!notify) return;
  if (HWND parent = GetParent(window)) {
    NMHDR header{window, static_cast<UINT_PTR>(GetDlgCtrlID(window)), TCN_SELCHANGE};
    SendMessage(parent, WM_NOTIFY, header.idFrom, reinterpret_cast<LPARAM>(&header));
  }
}

LRESULT TabProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    SetWindowLongPtr(window, 0, reinterpret_cast<LONG_PTR>(new TabState));
    return DefWindowProc(window, message, wparam, lparam);
  }
  TabState* state = StateOf(window);
  if (message == WM_NCDESTROY) {
    delete state;
    SetWindowLongPtr(window, 0, 0);
    return 0;
  }
  // Messages can come before WM_NCCREATE or after WM_NCDESTROY, when there is no state.
  if (state == nullptr) return DefWindowProc(window, message, wparam, lparam);
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      Paint(window, dc, *state);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;
    case WM_SETFONT:
      state->font = reinterpret_cast<HFONT>(wparam);
      if (LOWORD(lparam) != 0) InvalidateRect(window, nullptr, TRUE);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(state->font);
    case TCM_GETITEMCOUNT:
      return static_cast<LRESULT>(state->items.size());
    case TCM_INSERTITEMA: {
      const auto* item = reinterpret_cast<const TCITEMA*>(lparam);
      if (item == nullptr) return -1;
      const std::string text =
          (item->mask & TCIF_TEXT) != 0 && item->pszText != nullptr ? item->pszText : "";
      // The clamp turns an index past the end, -1 included, into an append.
      const size_t at = std::min(static_cast<size_t>(wparam), state->items.size());
      state->items.insert(state->items.begin() + static_cast<std::ptrdiff_t>(at), text);
      if (state->selection < 0) {
        state->selection = 0;
      } else if (static_cast<int>(at) <= state->selection) {
        // A tab put in at or before the selected one pushes it along: inserting at 1 with 2
        // selected makes 3, the same tab as before.
        ++state->selection;
      }
      InvalidateRect(window, nullptr, TRUE);
      return static_cast<LRESULT>(at);
    }
    case TCM_GETCURSEL:
      return state->selection;
    case TCM_SETCURSEL: {
      const int previous = state->selection;
      // The comparison is unsigned, so -1 is out of range too; the selection then stays.
      if (wparam >= state->items.size()) return -1;
      Select(window, state, static_cast<int>(wparam), false);
      return previous;
    }
    case TCM_ADJUSTRECT: {
      auto* rect = reinterpret_cast<RECT*>(lparam);
      if (rect == nullptr) return 0;
      // Shrinking {0, 0, 200, 100} gives {3, 24, 197, 97}; growing adds the same amounts back.
      const int grow = wparam != 0 ? 1 : -1;
      rect->left -= grow * platform::kTabBorder;
      rect->right += grow * platform::kTabBorder;
      rect->top -= grow * (platform::kTabRowHeight + platform::kTabBorder);
      rect->bottom += grow * platform::kTabBorder;
      return 0;
    }
    case WM_LBUTTONDOWN: {
      const POINT point{static_cast<SHORT>(LOWORD(lparam)), static_cast<SHORT>(HIWORD(lparam))};
      const std::vector<RECT> rects = TabRects(*state);
      for (size_t i = 0; i < rects.size(); ++i) {
        // Neighbouring tabs share a border, but PtInRect leaves out the right and bottom edges, so
        // a point matches one tab at most.
        if (PtInRect(&rects[i], point)) Select(window, state, static_cast<int>(i), true);
      }
      return 0;
    }
    default:
      return DefWindowProc(window, message, wparam, lparam);
  }
}

}  // namespace

namespace platform::internal {

void RegisterTabControlClass() {
  WNDCLASS window_class{};
  window_class.lpfnWndProc = TabProc;
  // TabProc keeps the pointer to its TabState in these bytes, at offset 0.
  window_class.cbWndExtra = sizeof(void*);
  window_class.hCursor = LoadCursor(nullptr, IDC_ARROW);
  window_class.lpszClassName = WC_TABCONTROL;
  RegisterClass(&window_class);
}

}  // namespace platform::internal
