// The drop-down list's window procedures: the box, and the list it drops.

#include "platform/controls/combo_box.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/controls/controls.h"
#include "platform/controls/internal/child_control.h"
#include "platform/gdi/gdi.h"
#include "platform/window/input.h"
#include "platform/window/message_queue.h"

namespace platform::internal {
namespace {

// Keeps a drop-down list's items, selection and scroll position in the box's ComboState, which two
// window procedures share. The dropped list is a separate pop-up without state of its own:
// ComboListProc finds the box through a handle in its extra bytes and works on the box's state.
// User choices from either window go through ChooseComboItem, which tells the parent, while CB_
// messages change the state directly. DropComboList creates the pop-up and CloseComboList destroys
// it, so a non-null `list` is what marks the box as dropped.
struct ComboState {
  std::vector<std::string> items;
  // Either -1 or a valid index into `items`. SetComboText and PaintCombo index with it unchecked,
  // so code that changes `items` must adjust it too.
  int selection = -1;
  int top = 0;  // the first item the dropped list shows
  bool focused = false;
  HFONT font = nullptr;
  // Counts the box as well as the list below it; ComboVisibleItems subtracts the box again.
  int dropped_extent = 0;  // the height the box was created with: its list's reach
  HWND list = nullptr;     // the dropped list while it is shown
};

constexpr int kComboButtonWidth = 16;
// Keeps the list one row high even when there are no items or the extent leaves no room.
constexpr int kComboMinimumVisibleItems = 1;

// Text height plus 2 pixels of spacing, so a 13-pixel font gives 15. The floor of 8 keeps the
// result positive even if the metrics stay zero.
int ComboItemHeight(HWND window, const ComboState& state) {
  HDC dc = GetDC(window);
  SelectObject(dc, FontOr(state.font));
  TEXTMETRIC metrics{};
  GetTextMetrics(dc, &metrics);
  ReleaseDC(window, dc);
  return std::max<int>(static_cast<int>(metrics.tmHeight), 8) + 2;
}

// The box is one line of its font high (with its sunken edge); its list hangs below it.
void FitComboHeight(HWND window, ComboState* state) {
  RECT box;
  GetWindowRect(window, &box);
  // The 6 pixels match the 3-pixel insets above and below the text field in PaintCombo: a 15-pixel
  // line makes a 21-pixel box.
  const int height = ComboItemHeight(window, *state) + 6;
  if (box.bottom - box.top == height) return;
  POINT corner{box.left, box.top};
  // GetWindowRect gives screen coordinates, but SetWindowPos places a child in its parent's client
  // coordinates.
  if (HWND parent = GetParent(window)) ScreenToClient(parent, &corner);
  SetWindowPos(window, nullptr, corner.x, corner.y, box.right - box.left, height,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

// Goes straight to DefWindowProc because ComboProc refuses WM_SETTEXT; setting the text through
// the window would change nothing. With no selection the text becomes empty.
void SetComboText(HWND window, const ComboState& state) {
  const std::string text = state.selection >= 0 ? state.items[state.selection] : std::string();
  DefWindowProc(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

int ComboVisibleItems(HWND window, const ComboState& state) {
  RECT box;
  GetWindowRect(window, &box);
  // With an extent of 120, a box of 21 and rows of 15, the room is (120 - 21 - 2) / 15 = 6 rows;
  // the 2 is the list's frame. Four items then show 4 rows, and an empty list 1.
  const int room = (state.dropped_extent - (box.bottom - box.top) - 2) /
                   std::max(ComboItemHeight(window, state), 1);
  return std::max(std::min(room, static_cast<int>(state.items.size())), kComboMinimumVisibleItems);
}

// Keeps the selection inside the dropped list's window of items.
void ScrollComboToSelection(HWND window, ComboState* state) {
  // Moves `top` just far enough: with 6 visible rows and top 0, selecting item 8 gives top 3,
  // showing 3 to 8. The final clamp keeps blank rows from appearing after the last item when the
  // list is long enough to fill the window.
  const int visible = ComboVisibleItems(window, *state);
  if (state->selection >= 0) {
    if (state->selection < state->top) state->top = state->selection;
    if (state->selection >= state->top + visible) state->top = state->selection - visible + 1;
  }
  state->top =
      std::clamp(state->top, 0, std::max(static_cast<int>(state->items.size()) - visible, 0));
}

// A selection made by the user: shown, and told to the parent when it changed.
void ChooseComboItem(HWND window, ComboState* state, int index) {
  if (state->items.empty()) return;
  // Callers may pass an index before the first or past the last item, as the arrow, page and wheel
  // handlers do; it stops at the nearest end. If that is the current selection, nothing is
  // repainted or reported.
  index = std::clamp(index, 0, static_cast<int>(state->items.size()) - 1);
  if (index == state->selection) return;
  state->selection = index;
  SetComboText(window, *state);
  ScrollComboToSelection(window, state);
  InvalidateRect(window, nullptr, TRUE);
  if (state->list != nullptr) InvalidateRect(state->list, nullptr, TRUE);
  // Sent after the selection and window text are updated, so the parent's handler reads the new
  // item.
  Notify(window, CBN_SELCHANGE);
}

// Does nothing when no list is open, so callers need not check. `list` is cleared before
// DestroyWindow so that a message arising from the destruction and leading back here stops at the
// first test.
void CloseComboList(HWND window, ComboState* state) {
  if (state->list == nullptr) return;
  HWND list = state->list;
  state->list = nullptr;
  DestroyWindow(list);
  InvalidateRect(window, nullptr, TRUE);
  Notify(window, CBN_CLOSEUP);
}

void DropComboList(HWND window, ComboState* state) {
  if (state->list != nullptr) return;
  // Comes before the measuring, so a parent may fill or change the items in its handler and the
  // list is still sized for them.
  Notify(window, CBN_DROPDOWN);
  ScrollComboToSelection(window, state);
  RECT box;
  GetWindowRect(window, &box);
  const int height = ComboVisibleItems(window, *state) * ComboItemHeight(window, *state) + 2;
  state->list = CreateWindowEx(WS_EX_TOPMOST, WC_COMBOLBOX, "", WS_POPUP, box.left, box.bottom,
                               box.right - box.left, height, window, nullptr, nullptr, nullptr);
  if (state->list == nullptr) return;
  // Until this handle is stored, ComboListProc sees null and passes the messages sent during
  // creation to the default procedure.
  SetWindowLongPtr(state->list, 0, reinterpret_cast<LONG_PTR>(window));
  // Must not activate the list: if the box lost the focus, its WM_KILLFOCUS handler would close
  // the list at once.
  ShowWindow(state->list, SW_SHOWNOACTIVATE);
  // The box looks different while dropped, with a sunken arrow button and no highlight.
  InvalidateRect(window, nullptr, TRUE);
}

void PaintCombo(HWND window, HDC dc, const ComboState& state) {
  RECT client;
  GetClientRect(window, &client);
  const bool enabled = IsWindowEnabled(window) != FALSE;
  FillRect(dc, &client, GetSysColorBrush(enabled ? COLOR_WINDOW : COLOR_BTNFACE));
  RECT edge = client;
  DrawEdge(dc, &edge, EDGE_SUNKEN, BF_RECT);
  // The button lies inside the 2-pixel sunken edge: a client width of 100 puts it from x 82 to 98.
  RECT button{client.right - 2 - kComboButtonWidth, client.top + 2, client.right - 2,
              client.bottom - 2};
  FillRect(dc, &button, GetSysColorBrush(COLOR_BTNFACE));
  RECT button_edge = button;
  DrawEdge(dc, &button_edge, state.list != nullptr ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
  // The arrow: a downward triangle of rows 7, 5, 3 and 1 pixels wide.
  HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
  HGDIOBJ old_pen = SelectObject(dc, pen);
  const int middle = (button.left + button.right) / 2;
  const int arrow_top = (button.top + button.bottom) / 2 - 2;
  for (int row = 0; row < 4; ++row) {
    // LineTo leaves out its end point, so row 0 covers middle - 3 to middle + 3, 7 pixels, and row
    // 3 covers just the middle one.
    MoveToEx(dc, middle - 3 + row, arrow_top + row, nullptr);
    LineTo(dc, middle + 4 - row, arrow_top + row);
  }
  SelectObject(dc, old_pen);
  DeleteObject(pen);
  if (state.selection < 0) return;
  RECT field{client.left + 3, client.top + 3, button.left - 1, client.bottom - 3};
  // While the list is open, it shows the highlight instead of the box.
  const bool highlighted = state.focused && state.list == nullptr;
  if (highlighted) FillRect(dc, &field, GetSysColorBrush(COLOR_HIGHLIGHT));
  SelectObject(dc, FontOr(state.font));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(!enabled      ? COLOR_GRAYTEXT
                               : highlighted ? COLOR_HIGHLIGHTTEXT
                                             : COLOR_WINDOWTEXT));
  RECT text = field;
  text.left += 2;
  const std::string& item = state.items[state.selection];
  DrawTextA(dc, item.c_str(), static_cast<int>(item.size()), &text,
            DT_LEFT | DT_VCENTER | DT_SINGLELINE);
}

}  // namespace

LRESULT ComboProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  bool done = false;
  const LRESULT life = LifeCycle<ComboState>(window, message, wparam, lparam, &done);
  if (done) return life;
  ComboState* state = StateOf<ComboState>(window);
  // Taken before the message is handled: CB_ADDSTRING uses it as the new item's index, and
  // CB_DELETESTRING returns it less one.
  const int count = static_cast<int>(state->items.size());
  switch (message) {
    case WM_CREATE: {
      const auto* create = reinterpret_cast<const CREATESTRUCT*>(lparam);
      // Must be saved before FitComboHeight shrinks the box, after which the requested height is
      // gone from the window.
      state->dropped_extent = create != nullptr ? create->cy : 0;
      FitComboHeight(window, state);
      return 0;
    }
    case WM_DESTROY:
      // The list draws from this box's state, so it goes down together with the box.
      CloseComboList(window, state);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      PaintCombo(window, dc, *state);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      SetFocus(window);
      if (state->list != nullptr) {
        CloseComboList(window, state);
      } else {
        DropComboList(window, state);
      }
      return 0;
    case WM_MOUSEWHEEL:
      // Turning the wheel up picks the previous item, down the next, one item per message whatever
      // the distance.
      ChooseComboItem(window, state,
                      state->selection + (static_cast<SHORT>(HIWORD(wparam)) > 0 ? -1 : 1));
      return 0;
    case WM_SYSKEYDOWN:
      // Key presses with Alt held arrive as WM_SYSKEYDOWN; combinations other than Alt+Up and
      // Alt+Down go on to the system.
      if (wparam == VK_DOWN || wparam == VK_UP) {
        if (state->list != nullptr) {
          CloseComboList(window, state);
        } else {
          DropComboList(window, state);
        }
        return 0;
      }
      return DefWindowProc(window, message, wparam, lparam);
    case WM_KEYDOWN: {
      // One less than the visible rows, so a page keeps one item in common: 6 rows move by 5. The
      // minimum of 1 lets the page keys work with a single row.
      const int page = std::max(ComboVisibleItems(window, *state) - 1, 1);
      switch (wparam) {
        case VK_UP:
        case VK_LEFT:
          ChooseComboItem(window, state, state->selection < 0 ? 0 : state->selection - 1);
          break;
        case VK_DOWN:
        case VK_RIGHT:
          ChooseComboItem(window, state, state->selection + 1);
          break;
        case VK_PRIOR:
          ChooseComboItem(window, state, state->selection - page);
          break;
        case VK_NEXT:
          ChooseComboItem(window, state, state->selection + page);
          break;
        case VK_HOME:
          ChooseComboItem(window, state, 0);
          break;
        case VK_END:
          ChooseComboItem(window, state, count - 1);
          break;
        case VK_F4:
          if (state->list != nullptr) {
            CloseComboList(window, state);
          } else {
            DropComboList(window, state);
          }
          break;
        // Both keys just close the list. Arrow keys have already applied their selection, so
        // Escape does not bring back an earlier one.
        case VK_RETURN:
        case VK_ESCAPE:
          CloseComboList(window, state);
          break;
        default:
          break;
      }
      return 0;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      state->focused = message == WM_SETFOCUS;
      if (!state->focused) CloseComboList(window, state);
      InvalidateRect(window, nullptr, TRUE);
      return 0;
    case WM_ENABLE:
      if (wparam == 0) CloseComboList(window, state);
      InvalidateRect(window, nullptr, TRUE);
      return 0;
    case WM_SETTEXT:
      // The text of a drop-down list is its selected item's.
      return FALSE;
    case WM_SETFONT:
      state->font = reinterpret_cast<HFONT>(wparam);
      // A new font changes the line height, and the box must follow it.
      FitComboHeight(window, state);
      if (lparam != 0) InvalidateRect(window, nullptr, TRUE);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(state->font);
    case WM_GETDLGCODE:
      // While dropped, Enter and Escape close the list rather than the dialog.
      return DLGC_WANTARROWS | (state->list != nullptr ? DLGC_WANTALLKEYS : 0);
    case CB_ADDSTRING: {
      const char* text = reinterpret_cast<const char*>(lparam);
      // A null text is stored as an empty item.
      state->items.emplace_back(text != nullptr ? text : "");
      int index = count;
      if (GetWindowLongPtr(window, GWL_STYLE) & CBS_SORT) {
        // The new item sits at the end while the search covers the earlier, already sorted ones;
        // rotate then moves it into place. Adding "b" to "a", "c" finds position 1 and yields "a",
        // "b", "c". Equal texts go after the existing ones, and the comparison is by bytes, so "Z"
        // comes before "a".
        const auto at =
            std::upper_bound(state->items.begin(), state->items.end() - 1, state->items.back());
        std::rotate(at, state->items.end() - 1, state->items.end());
        index = static_cast<int>(at - state->items.begin());
        // An item inserted at or before the selection pushes it down by one; the same item stays
        // selected.
        if (state->selection >= index) ++state->selection;
      }
      if (state->list != nullptr) InvalidateRect(state->list, nullptr, TRUE);
      return index;
    }
    case CB_DELETESTRING: {
      const auto index = static_cast<int>(wparam);
      if (index < 0 || index >= count) return CB_ERR;
      state->items.erase(state->items.begin() + index);
      // Deleting the selected item leaves none selected. A later selection moves up: deleting 2
      // turns selection 4 into 3.
      if (state->selection == index) state->selection = -1;
      if (state->selection > index) --state->selection;
      SetComboText(window, *state);
      InvalidateRect(window, nullptr, TRUE);
      if (state->list != nullptr) InvalidateRect(state->list, nullptr, TRUE);
      return count - 1;
    }
    case CB_RESETCONTENT:
      state->items.clear();
      state->selection = -1;
      state->top = 0;
      SetComboText(window, *state);
      InvalidateRect(window, nullptr, TRUE);
      if (state->list != nullptr) InvalidateRect(state->list, nullptr, TRUE);
      return 0;
    case CB_GETCOUNT:
      return count;
    case CB_GETCURSEL:
      return state->selection;
    case CB_SETCURSEL: {
      // An index of -1 arrives as a huge unsigned WPARAM; the signed casts turn it back into -1,
      // which clears the selection.
      const auto index = static_cast<int>(static_cast<intptr_t>(wparam));
      const bool valid = index >= 0 && index < count;
      state->selection = valid ? index : -1;
      SetComboText(window, *state);
      ScrollComboToSelection(window, state);
      InvalidateRect(window, nullptr, TRUE);
      if (state->list != nullptr) InvalidateRect(state->list, nullptr, TRUE);
      return valid ? index : CB_ERR;
    }
    case CB_GETLBTEXTLEN:
    case CB_GETLBTEXT: {
      const auto index = static_cast<int>(wparam);
      if (index < 0 || index >= count) return CB_ERR;
      const std::string& item = state->items[index];
      if (message == CB_GETLBTEXT && lparam != 0) {
        // The length is not checked against the buffer: the caller must provide the byte count
        // from CB_GETLBTEXTLEN plus one for the terminator.
        std::copy(item.begin(), item.end(), reinterpret_cast<char*>(lparam));
        reinterpret_cast<char*>(lparam)[item.size()] = '\0';
      }
      return static_cast<LRESULT>(item.size());
    }
    case CB_SHOWDROPDOWN:
      if (wparam != 0) {
        DropComboList(window, state);
      } else {
        CloseComboList(window, state);
      }
      return TRUE;
    case CB_GETDROPPEDSTATE:
      return state->list != nullptr ? TRUE : FALSE;
    default:
      return DefWindowProc(window, message, wparam, lparam);
  }
}

// The dropped list: its first extra pointer is its combo box, whose items it shows.
LRESULT ComboListProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  HWND combo = reinterpret_cast<HWND>(GetWindowLongPtr(window, 0));
  ComboState* state = combo != nullptr ? StateOf<ComboState>(combo) : nullptr;
  if (state == nullptr) return DefWindowProc(window, message, wparam, lparam);
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      RECT client;
      GetClientRect(window, &client);
      FillRect(dc, &client, GetSysColorBrush(COLOR_WINDOW));
      // A one-pixel frame round the list.
      HPEN frame = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_WINDOWTEXT));
      HGDIOBJ old_pen = SelectObject(dc, frame);
      MoveToEx(dc, 0, 0, nullptr);
      LineTo(dc, client.right - 1, 0);
      LineTo(dc, client.right - 1, client.bottom - 1);
      LineTo(dc, 0, client.bottom - 1);
      LineTo(dc, 0, 0);
      SelectObject(dc, old_pen);
      DeleteObject(frame);
      // Rows are laid out inside the frame just drawn; ComboListProc's mouse handler allows for
      // the same pixel.
      InflateRect(&client, -1, -1);
      SelectObject(dc, FontOr(state->font));
      SetBkMode(dc, TRANSPARENT);
      const int height = ComboItemHeight(combo, *state);
      // Starts at the first scrolled-in item and stops at the last item or the bottom of the list;
      // a row that does not fit is cut off at the frame.
      for (int i = state->top, y = client.top;
           i < static_cast<int>(state->items.size()) && y < client.bottom; ++i, y += height) {
        RECT row{client.left, y, client.right, std::min<int>(y + height, client.bottom)};
        const bool selected = i == state->selection;
        if (selected) FillRect(dc, &row, GetSysColorBrush(COLOR_HIGHLIGHT));
        SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
        row.left += 2;
        const std::string& item = state->items[i];
        DrawTextA(dc, item.c_str(), static_cast<int>(item.size()), &row,
                  DT_LEFT | DT_VCENTER | DT_SINGLELINE);
      }
      EndPaint(window, &paint);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;
    case WM_LBUTTONDOWN: {
      const int y = static_cast<SHORT>(HIWORD(lparam)) - 1;  // inside the frame
      // Rows are counted from `top`: with top 3 and 15-pixel rows, y 31 gives 3 + 2 = item 5. The
      // test of y below is needed because -1 / 15 is 0, which would make the frame line count as
      // the first row. A press past the last item closes the list without choosing.
      const int index = state->top + y / std::max(ComboItemHeight(combo, *state), 1);
      if (y >= 0 && index < static_cast<int>(state->items.size()))
        ChooseComboItem(combo, state, index);
      CloseComboList(combo, state);
      return 0;
    }
    case WM_MOUSEWHEEL: {
      // Scrolls the view by one row and leaves the selection alone, unlike the wheel over the box.
      // `last_top` is 0 when the items fit, so the list then stays put.
      const int visible = ComboVisibleItems(combo, *state);
      const int last_top = std::max(static_cast<int>(state->items.size()) - visible, 0);
      state->top =
          std::clamp(state->top + (static_cast<SHORT>(HIWORD(wparam)) > 0 ? -1 : 1), 0, last_top);
      InvalidateRect(window, nullptr, TRUE);
      return 0;
    }
    default:
      return DefWindowProc(window, message, wparam, lparam);
  }
}

}  // namespace platform::internal
