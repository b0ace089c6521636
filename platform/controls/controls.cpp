// The child controls' window procedures.

#include "platform/controls/controls.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/gdi/resources.h"
#include "platform/text/utf.h"
#include "platform/window/cwnd.h"
#include "platform/window/input.h"
#include "platform/window/message_queue.h"

namespace {

// Each control keeps its state behind the first pointer of its window's extra bytes, made at
// WM_NCCREATE and freed at WM_NCDESTROY.
template <typename State>
State* StateOf(HWND window) {
  return reinterpret_cast<State*>(GetWindowLongPtr(window, 0));
}

template <typename State>
LRESULT LifeCycle(HWND window, UINT message, WPARAM wparam, LPARAM lparam, bool* done) {
  *done = true;
  if (message == WM_NCCREATE) {
    SetWindowLongPtr(window, 0, reinterpret_cast<LONG_PTR>(new State));
    return DefWindowProc(window, message, wparam, lparam);
  }
  if (message == WM_NCDESTROY) {
    delete StateOf<State>(window);
    SetWindowLongPtr(window, 0, 0);
    return 0;
  }
  *done = StateOf<State>(window) == nullptr;
  return *done ? DefWindowProc(window, message, wparam, lparam) : 0;
}

DWORD StyleOf(HWND window) { return static_cast<DWORD>(GetWindowLongPtr(window, GWL_STYLE)); }

std::string TextOf(HWND window) {
  const int length = GetWindowTextLengthA(window);
  std::string text(static_cast<size_t>(std::max(length, 0)) + 1, '\0');
  text.resize(
      static_cast<size_t>(GetWindowTextA(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

void Notify(HWND window, UINT code) {
  HWND parent = GetParent(window);
  if (parent == nullptr) return;
  SendMessage(parent, WM_COMMAND,
              MAKELONG(static_cast<WORD>(GetDlgCtrlID(window)), static_cast<WORD>(code)),
              reinterpret_cast<LPARAM>(window));
}

// The parent's background brush for the control (WM_CTLCOLOR*), which also sets the colours.
HBRUSH ParentBrush(HWND window, HDC dc, UINT message) {
  HWND parent = GetParent(window);
  LRESULT brush = 0;
  if (parent != nullptr) {
    brush = SendMessage(parent, message, reinterpret_cast<WPARAM>(dc),
                        reinterpret_cast<LPARAM>(window));
  } else {
    brush = DefWindowProc(window, message, reinterpret_cast<WPARAM>(dc),
                          reinterpret_cast<LPARAM>(window));
  }
  return brush != 0 ? reinterpret_cast<HBRUSH>(brush)
                    : GetSysColorBrush(message == WM_CTLCOLOREDIT ? COLOR_WINDOW : COLOR_BTNFACE);
}

HFONT FontOr(HFONT font) {
  return font != nullptr ? font : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

// ---------------------------------------------------------------------------------------
// BUTTON

struct ButtonState {
  WPARAM check = BST_UNCHECKED;
  bool pushed = false;    // drawn pressed (mouse held inside, or space held)
  bool tracking = false;  // the left button went down on it
  bool focused = false;
  HFONT font = nullptr;
  HANDLE image = nullptr;  // BS_ICON: the icon shown instead of the caption
};

void ButtonClicked(HWND window) {
  ButtonState* state = StateOf<ButtonState>(window);
  switch (StyleOf(window) & BS_TYPEMASK) {
    case BS_AUTOCHECKBOX:
      state->check = state->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
      break;
    case BS_AUTO3STATE:
      state->check = (state->check + 1) % 3;
      break;
    case BS_AUTORADIOBUTTON:
      state->check = BST_CHECKED;
      break;
    default:
      break;
  }
  InvalidateRect(window, nullptr, TRUE);
  Notify(window, BN_CLICKED);
}

void PaintCheckMark(HDC dc, const RECT& box, bool indeterminate) {
  HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(indeterminate ? COLOR_GRAYTEXT : COLOR_WINDOWTEXT));
  HGDIOBJ old = SelectObject(dc, pen);
  // A tick of three strokes, two pixels thick.
  for (int offset = 0; offset < 2; ++offset) {
    MoveToEx(dc, box.left + 3, box.top + 5 + offset, nullptr);
    LineTo(dc, box.left + 5, box.top + 7 + offset);
    LineTo(dc, box.left + 10, box.top + 2 + offset);
  }
  SelectObject(dc, old);
  DeleteObject(pen);
}

void PaintButton(HWND window, HDC dc) {
  ButtonState* state = StateOf<ButtonState>(window);
  const DWORD style = StyleOf(window);
  const UINT type = style & BS_TYPEMASK;
  const bool enabled = IsWindowEnabled(window) != FALSE;
  RECT client;
  GetClientRect(window, &client);
  if (type == BS_OWNERDRAW) {
    DRAWITEMSTRUCT draw{};
    draw.CtlType = ODT_BUTTON;
    draw.CtlID = static_cast<UINT>(GetDlgCtrlID(window));
    draw.itemAction = ODA_DRAWENTIRE;
    draw.itemState = (state->pushed ? ODS_SELECTED : 0) | (state->focused ? ODS_FOCUS : 0) |
                     (enabled ? 0 : ODS_DISABLED) | (state->check == BST_CHECKED ? ODS_CHECKED : 0);
    draw.hwndItem = window;
    draw.hDC = dc;
    draw.rcItem = client;
    if (HWND parent = GetParent(window)) {
      SendMessage(parent, WM_DRAWITEM, draw.CtlID, reinterpret_cast<LPARAM>(&draw));
    }
    return;
  }
  SelectObject(dc, FontOr(state->font));
  SetBkMode(dc, TRANSPARENT);
  const std::string text = TextOf(window);
  const bool check_like = type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE ||
                          type == BS_AUTO3STATE || type == BS_RADIOBUTTON ||
                          type == BS_AUTORADIOBUTTON;
  if (check_like && !(style & BS_PUSHLIKE)) {
    FillRect(dc, &client, ParentBrush(window, dc, WM_CTLCOLORSTATIC));
    constexpr int kBox = 13;
    const int top = (client.bottom - kBox) / 2;
    RECT box{0, top, kBox, top + kBox};
    FillRect(dc, &box, GetSysColorBrush(state->pushed ? COLOR_BTNFACE : COLOR_WINDOW));
    DrawEdge(dc, &box, EDGE_SUNKEN, BF_RECT);
    if (state->check != BST_UNCHECKED) PaintCheckMark(dc, box, state->check == BST_INDETERMINATE);
    RECT label{kBox + 4, 0, client.right, client.bottom};
    SetTextColor(dc, GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
    DrawTextA(dc, text.c_str(), -1, &label, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    return;
  }
  if (type == BS_GROUPBOX) {
    FillRect(dc, &client, ParentBrush(window, dc, WM_CTLCOLORSTATIC));
    RECT frame = client;
    frame.top += 7;
    DrawEdge(dc, &frame, EDGE_ETCHED, BF_RECT);
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    SetBkMode(dc, OPAQUE);
    SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
    TextOutA(dc, 8, 0, text.c_str(), static_cast<int>(text.size()));
    return;
  }
  // Push buttons (and push-like check boxes).
  const bool down = state->pushed || ((style & BS_PUSHLIKE) && state->check == BST_CHECKED);
  FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
  RECT edge = client;
  if (!(style & BS_FLAT) || down) DrawEdge(dc, &edge, down ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
  RECT label = client;
  if (down) OffsetRect(&label, 1, 1);
  if ((style & BS_ICON) && state->image != nullptr) {
    // The icon at its own size, centred.
    const int width = GetSystemMetrics(SM_CXICON);
    const int height = GetSystemMetrics(SM_CYICON);
    DrawIcon(dc, (label.left + label.right - width) / 2, (label.top + label.bottom - height) / 2,
             static_cast<HICON>(state->image));
    return;
  }
  SetTextColor(dc, GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
  DrawTextA(dc, text.c_str(), -1, &label, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

LRESULT ButtonProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  bool done = false;
  const LRESULT life = LifeCycle<ButtonState>(window, message, wparam, lparam, &done);
  if (done) return life;
  ButtonState* state = StateOf<ButtonState>(window);
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      PaintButton(window, dc);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      SetFocus(window);
      SetCapture(window);
      state->tracking = true;
      state->pushed = true;
      InvalidateRect(window, nullptr, TRUE);
      return 0;
    case WM_MOUSEMOVE:
      if (state->tracking) {
        RECT client;
        GetClientRect(window, &client);
        const POINT point{static_cast<SHORT>(LOWORD(lparam)), static_cast<SHORT>(HIWORD(lparam))};
        const bool inside = PtInRect(&client, point) != FALSE;
        if (inside != state->pushed) {
          state->pushed = inside;
          InvalidateRect(window, nullptr, TRUE);
        }
      }
      return 0;
    case WM_LBUTTONUP: {
      if (!state->tracking) return 0;
      RECT client;
      GetClientRect(window, &client);
      const POINT point{static_cast<SHORT>(LOWORD(lparam)), static_cast<SHORT>(HIWORD(lparam))};
      const bool inside = PtInRect(&client, point) != FALSE;
      state->tracking = false;
      state->pushed = false;
      ReleaseCapture();
      InvalidateRect(window, nullptr, TRUE);
      if (inside) ButtonClicked(window);
      return 0;
    }
    case WM_CAPTURECHANGED:
      if (state->tracking || state->pushed) {
        state->tracking = false;
        state->pushed = false;
        InvalidateRect(window, nullptr, TRUE);
      }
      return 0;
    case WM_KEYDOWN:
      if (wparam == VK_SPACE && !state->pushed) {
        state->pushed = true;
        InvalidateRect(window, nullptr, TRUE);
      }
      return 0;
    case WM_KEYUP:
      if (wparam == VK_SPACE && state->pushed) {
        state->pushed = false;
        ButtonClicked(window);
      }
      return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      state->focused = message == WM_SETFOCUS;
      InvalidateRect(window, nullptr, TRUE);
      return 0;
    case WM_ENABLE:
      InvalidateRect(window, nullptr, TRUE);
      return 0;
    case WM_SETTEXT: {
      const LRESULT result = DefWindowProc(window, message, wparam, lparam);
      InvalidateRect(window, nullptr, TRUE);
      return result;
    }
    case WM_SETFONT:
      state->font = reinterpret_cast<HFONT>(wparam);
      if (lparam != 0) InvalidateRect(window, nullptr, TRUE);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(state->font);
    case WM_GETDLGCODE: {
      const UINT type = StyleOf(window) & BS_TYPEMASK;
      if (type == BS_DEFPUSHBUTTON) return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
      if (type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON)
        return DLGC_BUTTON | DLGC_RADIOBUTTON;
      return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
    }
    case BM_GETCHECK:
      return static_cast<LRESULT>(state->check);
    case BM_SETCHECK: {
      const UINT type = StyleOf(window) & BS_TYPEMASK;
      WPARAM check = wparam;
      if (check > BST_INDETERMINATE) check = BST_CHECKED;
      if (check == BST_INDETERMINATE && type != BS_3STATE && type != BS_AUTO3STATE) {
        check = BST_CHECKED;
      }
      if (check != state->check) {
        state->check = check;
        InvalidateRect(window, nullptr, TRUE);
      }
      return 0;
    }
    case BM_GETSTATE:
      return static_cast<LRESULT>(state->check) | (state->pushed ? BST_PUSHED : 0) |
             (state->focused ? BST_FOCUS : 0);
    case BM_SETSTATE:
      state->pushed = wparam != 0;
      InvalidateRect(window, nullptr, TRUE);
      return 0;
    case BM_SETSTYLE: {
      const DWORD style = (StyleOf(window) & ~0xFFFFu) | static_cast<DWORD>(wparam & 0xFFFF);
      SetWindowLongPtr(window, GWL_STYLE, static_cast<LONG_PTR>(style));
      if (lparam != 0) InvalidateRect(window, nullptr, TRUE);
      return 0;
    }
    case BM_CLICK:
      ButtonClicked(window);
      return 0;
    case BM_SETIMAGE: {
      if (wparam != IMAGE_BUTTON_ICON) return 0;
      HANDLE previous = state->image;
      state->image = reinterpret_cast<HANDLE>(lparam);
      InvalidateRect(window, nullptr, TRUE);
      return reinterpret_cast<LRESULT>(previous);
    }
    case BM_GETIMAGE:
      return wparam == IMAGE_BUTTON_ICON ? reinterpret_cast<LRESULT>(state->image) : 0;
    default:
      return DefWindowProc(window, message, wparam, lparam);
  }
}

// ---------------------------------------------------------------------------------------
// msctls_trackbar32 (horizontal)

struct TrackbarState {
  LONG minimum = 0;
  LONG maximum = 100;
  LONG position = 0;
  LONG line = 1;
  LONG page = 20;
  bool page_set = false;
  bool dragging = false;
  bool paging = false;
  int drag_offset = 0;
  WORD pending_key_code = 0xFFFF;  // a key scroll waiting for its TB_ENDTRACK
  HFONT font = nullptr;
};

constexpr int kThumbHalfWidth = 5;  // the thumb is 11 pixels wide
constexpr int kChannelMargin = 8;

RECT ChannelRect(HWND window) {
  RECT client;
  GetClientRect(window, &client);
  const int middle = client.bottom / 2;
  return {kChannelMargin, middle - 2, std::max<LONG>(kChannelMargin, client.right - kChannelMargin),
          middle + 2};
}

int PositionToX(const TrackbarState& state, const RECT& channel) {
  const LONG range = state.maximum - state.minimum;
  if (range <= 0) return channel.left;
  return channel.left + static_cast<int>(static_cast<int64_t>(state.position - state.minimum) *
                                         (channel.right - channel.left) / range);
}

LONG XToPosition(const TrackbarState& state, const RECT& channel, int x) {
  const int width = channel.right - channel.left;
  if (width <= 0) return state.minimum;
  const int64_t offset = std::clamp(x - channel.left, 0, width);
  const int64_t range = state.maximum - state.minimum;
  // Round to the nearest position.
  return state.minimum + static_cast<LONG>((offset * range + width / 2) / width);
}

RECT ThumbRect(HWND window, const TrackbarState& state) {
  RECT client;
  GetClientRect(window, &client);
  const RECT channel = ChannelRect(window);
  const int x = PositionToX(state, channel);
  const int middle = client.bottom / 2;
  const int half_height = std::max(2, std::min<int>(10, client.bottom / 2 - 1));
  return {x - kThumbHalfWidth, middle - half_height, x + kThumbHalfWidth + 1, middle + half_height};
}

void SetTrackbarPosition(HWND window, TrackbarState* state, LONG position) {
  position = std::clamp(position, state->minimum, std::max(state->minimum, state->maximum));
  if (position == state->position) return;
  state->position = position;
  InvalidateRect(window, nullptr, TRUE);
}

void Scroll(HWND window, WORD code, WORD position = 0) {
  HWND parent = GetParent(window);
  if (parent == nullptr) return;
  const UINT message = (StyleOf(window) & TBS_VERT) ? WM_VSCROLL : WM_HSCROLL;
  SendMessage(parent, message, MAKELONG(code, position), reinterpret_cast<LPARAM>(window));
}

void NotifyReleasedCapture(HWND window) {
  HWND parent = GetParent(window);
  if (parent == nullptr) return;
  NMHDR header{window, static_cast<UINT_PTR>(GetDlgCtrlID(window)), NM_RELEASEDCAPTURE};
  SendMessage(parent, WM_NOTIFY, header.idFrom, reinterpret_cast<LPARAM>(&header));
}

void PaintTrackbar(HWND window, HDC dc, const TrackbarState& state) {
  RECT client;
  GetClientRect(window, &client);
  FillRect(dc, &client, ParentBrush(window, dc, WM_CTLCOLORSTATIC));
  RECT channel = ChannelRect(window);
  InflateRect(&channel, kThumbHalfWidth / 2, 0);
  DrawEdge(dc, &channel, EDGE_SUNKEN, BF_RECT | BF_MIDDLE);
  if (StyleOf(window) & TBS_NOTHUMB) return;
  RECT thumb = ThumbRect(window, state);
  FillRect(dc, &thumb, GetSysColorBrush(COLOR_BTNFACE));
  DrawEdge(dc, &thumb, state.dragging ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
}

LRESULT TrackbarProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  bool done = false;
  const LRESULT life = LifeCycle<TrackbarState>(window, message, wparam, lparam, &done);
  if (done) return life;
  TrackbarState* state = StateOf<TrackbarState>(window);
  const auto x_of = [lparam] { return static_cast<int>(static_cast<SHORT>(LOWORD(lparam))); };
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      PaintTrackbar(window, dc, *state);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;
    case TBM_GETPOS:
      return state->position;
    case TBM_GETRANGEMIN:
      return state->minimum;
    case TBM_GETRANGEMAX:
      return state->maximum;
    case TBM_SETPOS:
      SetTrackbarPosition(window, state, static_cast<LONG>(lparam));
      return 0;
    case TBM_SETRANGE:
    case TBM_SETRANGEMIN:
    case TBM_SETRANGEMAX: {
      if (message == TBM_SETRANGE) {
        state->minimum = static_cast<SHORT>(LOWORD(lparam));
        state->maximum = static_cast<SHORT>(HIWORD(lparam));
      } else if (message == TBM_SETRANGEMIN) {
        state->minimum = static_cast<LONG>(lparam);
      } else {
        state->maximum = static_cast<LONG>(lparam);
      }
      if (!state->page_set) state->page = std::max<LONG>(1, (state->maximum - state->minimum) / 5);
      state->position =
          std::clamp(state->position, state->minimum, std::max(state->minimum, state->maximum));
      if (wparam != 0) InvalidateRect(window, nullptr, TRUE);
      return 0;
    }
    case TBM_SETPAGESIZE: {
      state->page_set = true;
      return std::exchange(state->page, static_cast<LONG>(lparam));
    }
    case TBM_GETPAGESIZE:
      return state->page;
    case TBM_SETLINESIZE:
      return std::exchange(state->line, static_cast<LONG>(lparam));
    case TBM_GETLINESIZE:
      return state->line;
    case TBM_GETTHUMBRECT:
      if (lparam != 0) *reinterpret_cast<RECT*>(lparam) = ThumbRect(window, *state);
      return 0;
    case TBM_GETCHANNELRECT:
      if (lparam != 0) *reinterpret_cast<RECT*>(lparam) = ChannelRect(window);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      SetFocus(window);
      const RECT thumb = ThumbRect(window, *state);
      const POINT point{x_of(), static_cast<SHORT>(HIWORD(lparam))};
      SetCapture(window);
      if (point.x >= thumb.left && point.x < thumb.right) {
        state->dragging = true;
        state->drag_offset = point.x - (thumb.left + kThumbHalfWidth);
        InvalidateRect(window, nullptr, TRUE);
      } else {
        state->paging = true;
        const bool before = point.x < thumb.left;
        SetTrackbarPosition(window, state, state->position + (before ? -state->page : state->page));
        Scroll(window, before ? TB_PAGEUP : TB_PAGEDOWN);
      }
      return 0;
    }
    case WM_MOUSEMOVE:
      if (state->dragging) {
        const LONG position = XToPosition(*state, ChannelRect(window), x_of() - state->drag_offset);
        if (position != state->position) {
          SetTrackbarPosition(window, state, position);
          Scroll(window, TB_THUMBTRACK, static_cast<WORD>(state->position));
        }
      }
      return 0;
    case WM_LBUTTONUP:
      if (!state->dragging && !state->paging) return 0;
      if (state->dragging) Scroll(window, TB_THUMBPOSITION, static_cast<WORD>(state->position));
      Scroll(window, TB_ENDTRACK);
      state->dragging = false;
      state->paging = false;
      InvalidateRect(window, nullptr, TRUE);
      ReleaseCapture();
      NotifyReleasedCapture(window);
      return 0;
    case WM_CAPTURECHANGED:
      state->dragging = false;
      state->paging = false;
      return 0;
    case WM_KEYDOWN: {
      WORD code = 0xFFFF;
      LONG target = state->position;
      switch (wparam) {
        case VK_LEFT:
        case VK_UP:
          code = TB_LINEUP;
          target -= state->line;
          break;
        case VK_RIGHT:
        case VK_DOWN:
          code = TB_LINEDOWN;
          target += state->line;
          break;
        case VK_PRIOR:
          code = TB_PAGEUP;
          target -= state->page;
          break;
        case VK_NEXT:
          code = TB_PAGEDOWN;
          target += state->page;
          break;
        case VK_HOME:
          code = TB_TOP;
          target = state->minimum;
          break;
        case VK_END:
          code = TB_BOTTOM;
          target = state->maximum;
          break;
        default:
          return 0;
      }
      SetTrackbarPosition(window, state, target);
      Scroll(window, code);
      state->pending_key_code = code;
      return 0;
    }
    case WM_KEYUP:
      if (state->pending_key_code != 0xFFFF) {
        state->pending_key_code = 0xFFFF;
        Scroll(window, TB_ENDTRACK);
      }
      return 0;
    case WM_MOUSEWHEEL: {
      const int delta = static_cast<SHORT>(HIWORD(wparam));
      const int steps = delta / WHEEL_DELTA;
      if (steps == 0) return 0;
      // Turning the wheel away from the user moves towards the minimum, as the system does.
      SetTrackbarPosition(window, state, state->position - steps * state->line);
      Scroll(window, steps > 0 ? TB_LINEUP : TB_LINEDOWN);
      Scroll(window, TB_ENDTRACK);
      return 0;
    }
    case WM_SETFONT:
      state->font = reinterpret_cast<HFONT>(wparam);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(state->font);
    case WM_GETDLGCODE:
      return DLGC_WANTARROWS;
    case WM_ENABLE:
    case WM_SIZE:
      InvalidateRect(window, nullptr, TRUE);
      return 0;
    default:
      return DefWindowProc(window, message, wparam, lparam);
  }
}

// ---------------------------------------------------------------------------------------
// EDIT

struct EditState {
  size_t caret = 0;   // byte offset into the UTF-8 text
  size_t anchor = 0;  // the other end of the selection
  bool focused = false;
  bool modified = false;
  size_t limit = 30000;
  int scroll_x = 0;
  HFONT font = nullptr;
};

size_t PreviousCharacter(const std::string& text, size_t at) {
  if (at == 0) return 0;
  --at;
  while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  return at;
}

size_t NextCharacter(const std::string& text, size_t at) {
  if (at >= text.size()) return text.size();
  ++at;
  while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
  return at;
}

void ReplaceSelection(HWND window, EditState* state, std::string_view with) {
  std::string text = TextOf(window);
  const size_t from = std::min({state->caret, state->anchor, text.size()});
  const size_t to = std::min(std::max(state->caret, state->anchor), text.size());
  if (text.size() - (to - from) + with.size() > state->limit) return;
  text.replace(from, to - from, with);
  DefWindowProc(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
  state->caret = state->anchor = from + with.size();
  state->modified = true;
  InvalidateRect(window, nullptr, TRUE);
  Notify(window, EN_CHANGE);
}

RECT EditTextArea(HWND window) {
  RECT area;
  GetClientRect(window, &area);
  const int border = (StyleOf(window) & WS_BORDER) ? 1 : 0;
  InflateRect(&area, -(border + 1), -border);
  return area;
}

void PaintEdit(HWND window, HDC dc, EditState* state) {
  const DWORD style = StyleOf(window);
  const bool enabled = IsWindowEnabled(window) != FALSE;
  const bool read_only = (style & ES_READONLY) != 0;
  RECT client;
  GetClientRect(window, &client);
  HBRUSH brush =
      ParentBrush(window, dc, (read_only || !enabled) ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT);
  FillRect(dc, &client, brush);
  if (style & WS_BORDER) FrameRect(dc, &client, GetSysColorBrush(COLOR_WINDOWFRAME));
  if (GetWindowLongPtr(window, GWL_EXSTYLE) & WS_EX_CLIENTEDGE) {
    RECT edge = client;
    DrawEdge(dc, &edge, EDGE_SUNKEN, BF_RECT);
  }
  if (!enabled) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
  SetBkMode(dc, TRANSPARENT);
  SelectObject(dc, FontOr(state->font));
  std::string text = TextOf(window);
  if (style & ES_PASSWORD) text.assign(platform::Utf8ToUtf16(text).size(), '*');
  RECT area = EditTextArea(window);
  IntersectClipRect(dc, area.left, area.top, area.right, area.bottom);
  UINT align = DT_LEFT;
  if (style & ES_RIGHT) {
    align = DT_RIGHT;
  } else if (style & ES_CENTER) {
    align = DT_CENTER;
  }
  if (style & ES_MULTILINE) {
    const UINT wrap = (style & ES_AUTOHSCROLL) ? 0 : DT_WORDBREAK;
    DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &area, align | wrap | DT_NOPREFIX);
    SelectClipRgn(dc, nullptr);
    return;
  }
  SIZE extent{};
  GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &extent);
  SIZE before{};
  const size_t caret = std::min(state->caret, text.size());
  GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(caret), &before);
  const int width = area.right - area.left;
  int x = area.left;
  if (extent.cx <= width || !(style & ES_AUTOHSCROLL)) {
    state->scroll_x = 0;
    if (align == DT_RIGHT) x = area.right - extent.cx;
    if (align == DT_CENTER) x = area.left + (width - extent.cx) / 2;
  } else {
    // Keep the caret in view.
    if (before.cx - state->scroll_x > width - 1) state->scroll_x = before.cx - width + 1;
    if (before.cx < state->scroll_x) state->scroll_x = before.cx;
    x = area.left - state->scroll_x;
  }
  TextOutA(dc, x, area.top, text.c_str(), static_cast<int>(text.size()));
  if (state->focused && enabled) {
    RECT caret_rect{x + before.cx, area.top, x + before.cx + 1, area.top + extent.cy};
    HBRUSH caret_brush = CreateSolidBrush(GetTextColor(dc));
    FillRect(dc, &caret_rect, caret_brush);
    DeleteObject(caret_brush);
  }
  SelectClipRgn(dc, nullptr);
}

LRESULT EditProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  bool done = false;
  const LRESULT life = LifeCycle<EditState>(window, message, wparam, lparam, &done);
  if (done) return life;
  EditState* state = StateOf<EditState>(window);
  const DWORD style = StyleOf(window);
  const bool writable = !(style & ES_READONLY) && IsWindowEnabled(window);
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      PaintEdit(window, dc, state);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;
    case WM_SETTEXT: {
      const LRESULT result = DefWindowProc(window, message, wparam, lparam);
      state->caret = state->anchor = 0;
      state->scroll_x = 0;
      state->modified = false;
      InvalidateRect(window, nullptr, TRUE);
      if (!(style & ES_MULTILINE)) Notify(window, EN_CHANGE);
      return result;
    }
    case WM_CHAR: {
      if (!writable) return 0;
      const auto character = static_cast<char16_t>(wparam);
      if (character == u'\b') {
        if (state->caret == state->anchor) {
          state->anchor = state->caret;
          state->caret = PreviousCharacter(TextOf(window), state->caret);
        }
        ReplaceSelection(window, state, "");
        return 0;
      }
      if (character == u'\r') {
        if (style & ES_MULTILINE) ReplaceSelection(window, state, "\r\n");
        return 0;
      }
      if (character < 0x20) return 0;
      if ((style & ES_NUMBER) && (character < u'0' || character > u'9')) return 0;
      std::u16string unit(1, character);
      if ((style & ES_UPPERCASE) && unit[0] < 0x80) {
        unit[0] = static_cast<char16_t>(std::toupper(unit[0]));
      }
      if ((style & ES_LOWERCASE) && unit[0] < 0x80) {
        unit[0] = static_cast<char16_t>(std::tolower(unit[0]));
      }
      ReplaceSelection(window, state, platform::Utf16ToUtf8(unit));
      return 0;
    }
    case WM_KEYDOWN: {
      const std::string text = TextOf(window);
      switch (wparam) {
        case VK_LEFT:
          state->caret = PreviousCharacter(text, state->caret);
          break;
        case VK_RIGHT:
          state->caret = NextCharacter(text, state->caret);
          break;
        case VK_HOME:
          state->caret = 0;
          break;
        case VK_END:
          state->caret = text.size();
          break;
        case VK_DELETE:
          if (writable) {
            if (state->caret == state->anchor) state->anchor = NextCharacter(text, state->caret);
            ReplaceSelection(window, state, "");
          }
          return 0;
        default:
          return 0;
      }
      if (GetKeyState(VK_SHIFT) >= 0) state->anchor = state->caret;
      InvalidateRect(window, nullptr, TRUE);
      return 0;
    }
    case WM_LBUTTONDOWN: {
      SetFocus(window);
      // Put the caret at the character boundary nearest the click.
      const std::string text = TextOf(window);
      HDC dc = GetDC(window);
      SelectObject(dc, FontOr(state->font));
      const RECT area = EditTextArea(window);
      const int x = static_cast<SHORT>(LOWORD(lparam)) - area.left + state->scroll_x;
      size_t best = 0;
      int best_distance = x < 0 ? -x : x;
      for (size_t at = NextCharacter(text, 0); at <= text.size() && at > 0;
           at = at == text.size() ? text.size() + 1 : NextCharacter(text, at)) {
        SIZE extent{};
        GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(at), &extent);
        const int distance = extent.cx > x ? extent.cx - x : x - extent.cx;
        if (distance < best_distance) {
          best_distance = distance;
          best = at;
        }
      }
      state->caret = state->anchor = best;
      InvalidateRect(window, nullptr, TRUE);
      return 0;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      state->focused = message == WM_SETFOCUS;
      InvalidateRect(window, nullptr, TRUE);
      Notify(window, message == WM_SETFOCUS ? EN_SETFOCUS : EN_KILLFOCUS);
      return 0;
    case WM_ENABLE:
    case WM_SIZE:
      InvalidateRect(window, nullptr, TRUE);
      return 0;
    case WM_SETFONT:
      state->font = reinterpret_cast<HFONT>(wparam);
      if (lparam != 0) InvalidateRect(window, nullptr, TRUE);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(state->font);
    case WM_GETDLGCODE:
      return DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
    case EM_GETSEL: {
      const auto start = static_cast<DWORD>(std::min(state->caret, state->anchor));
      const auto end = static_cast<DWORD>(std::max(state->caret, state->anchor));
      if (wparam != 0) *reinterpret_cast<DWORD*>(wparam) = start;
      if (lparam != 0) *reinterpret_cast<DWORD*>(lparam) = end;
      return MAKELONG(static_cast<WORD>(start), static_cast<WORD>(end));
    }
    case EM_SETSEL: {
      const size_t size = TextOf(window).size();
      const auto clamp = [size](intptr_t value) {
        return value < 0 ? size : std::min(static_cast<size_t>(value), size);
      };
      state->anchor = clamp(static_cast<intptr_t>(static_cast<int32_t>(wparam)));
      state->caret = clamp(static_cast<int32_t>(lparam));
      InvalidateRect(window, nullptr, TRUE);
      return 0;
    }
    case EM_REPLACESEL:
      ReplaceSelection(window, state, lparam == 0 ? "" : reinterpret_cast<LPCSTR>(lparam));
      return 0;
    case EM_LIMITTEXT:
      state->limit = wparam == 0 ? 0x7FFFFFFE : static_cast<size_t>(wparam);
      return 0;
    case EM_GETMODIFY:
      return state->modified ? TRUE : FALSE;
    case EM_SETMODIFY:
      state->modified = wparam != 0;
      return 0;
    case EM_GETLINECOUNT: {
      if (!(style & ES_MULTILINE)) return 1;
      const std::string text = TextOf(window);
      return 1 + std::count(text.begin(), text.end(), '\n');
    }
    case EM_SETREADONLY: {
      DWORD changed = wparam != 0 ? (style | ES_READONLY) : (style & ~ES_READONLY);
      SetWindowLongPtr(window, GWL_STYLE, static_cast<LONG_PTR>(changed));
      InvalidateRect(window, nullptr, TRUE);
      return TRUE;
    }
    default:
      return DefWindowProc(window, message, wparam, lparam);
  }
}

// ---------------------------------------------------------------------------------------
// STATIC

struct StaticState {
  HFONT font = nullptr;
  HANDLE image = nullptr;
  // The icon that a "#N" text loaded at creation; destroyed with the control.
  HICON own_icon = nullptr;
  ~StaticState() {
    if (own_icon != nullptr) DestroyIcon(own_icon);
  }
};

LRESULT StaticProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  bool done = false;
  const LRESULT life = LifeCycle<StaticState>(window, message, wparam, lparam, &done);
  if (done) return life;
  StaticState* state = StateOf<StaticState>(window);
  const DWORD style = StyleOf(window);
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      RECT client;
      GetClientRect(window, &client);
      FillRect(dc, &client, ParentBrush(window, dc, WM_CTLCOLORSTATIC));
      const DWORD type = style & SS_TYPEMASK;
      if (type == SS_ICON && state->image != nullptr) {
        DrawIcon(dc, 0, 0, static_cast<HICON>(state->image));
      } else if (type == SS_BITMAP && state->image != nullptr) {
        DrawState(dc, nullptr, nullptr, reinterpret_cast<LPARAM>(state->image), 0, 0, 0, 0, 0,
                  DST_BITMAP);
      } else {
        SelectObject(dc, FontOr(state->font));
        SetBkMode(dc, TRANSPARENT);
        if (!IsWindowEnabled(window)) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
        UINT format = DT_WORDBREAK;
        if (type == SS_CENTER) format |= DT_CENTER;
        if (type == SS_RIGHT) format |= DT_RIGHT;
        if (style & SS_CENTERIMAGE) format = (format & ~DT_WORDBREAK) | DT_VCENTER | DT_SINGLELINE;
        const std::string text = TextOf(window);
        DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &client, format);
      }
      EndPaint(window, &paint);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;
    case WM_SETTEXT: {
      const LRESULT result = DefWindowProc(window, message, wparam, lparam);
      InvalidateRect(window, nullptr, TRUE);
      return result;
    }
    case WM_LBUTTONDOWN:
      if (style & SS_NOTIFY) Notify(window, STN_CLICKED);
      return 0;
    case WM_CREATE: {
      // An icon static names its icon as "#N": icon resource N of the current resource module.
      const std::string text = TextOf(window);
      if ((style & SS_TYPEMASK) == SS_ICON && text.size() > 1 && text[0] == '#') {
        const int id = std::atoi(text.c_str() + 1);
        if (id > 0 && id <= 0xFFFF) {
          state->own_icon = static_cast<HICON>(LoadImage(platform::CurrentResourceModule(),
                                                         MAKEINTRESOURCE(id), IMAGE_ICON, 0, 0, 0));
          state->image = state->own_icon;
        }
      }
      return 0;
    }
    case STM_SETICON:
    case STM_SETIMAGE: {
      HANDLE previous = state->image;
      state->image = reinterpret_cast<HANDLE>(message == STM_SETICON ? wparam : lparam);
      InvalidateRect(window, nullptr, TRUE);
      return reinterpret_cast<LRESULT>(previous);
    }
    case STM_GETICON:
    case STM_GETIMAGE:
      return reinterpret_cast<LRESULT>(state->image);
    case WM_SETFONT:
      state->font = reinterpret_cast<HFONT>(wparam);
      if (lparam != 0) InvalidateRect(window, nullptr, TRUE);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(state->font);
    case WM_GETDLGCODE:
      return DLGC_STATIC;
    default:
      return DefWindowProc(window, message, wparam, lparam);
  }
}

// ---------------------------------------------------------------------------------------
// COMBOBOX (drop-down list) and its dropped list, ComboLBox

struct ComboState {
  std::vector<std::string> items;
  int selection = -1;
  int top = 0;  // the first item the dropped list shows
  bool focused = false;
  HFONT font = nullptr;
  int dropped_extent = 0;  // the height the box was created with: its list's reach
  HWND list = nullptr;     // the dropped list while it is shown
};

constexpr int kComboButtonWidth = 16;
constexpr int kComboMinimumVisibleItems = 1;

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
  const int height = ComboItemHeight(window, *state) + 6;
  if (box.bottom - box.top == height) return;
  POINT corner{box.left, box.top};
  if (HWND parent = GetParent(window)) ScreenToClient(parent, &corner);
  SetWindowPos(window, nullptr, corner.x, corner.y, box.right - box.left, height,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

void SetComboText(HWND window, const ComboState& state) {
  const std::string text = state.selection >= 0 ? state.items[state.selection] : std::string();
  DefWindowProc(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

int ComboVisibleItems(HWND window, const ComboState& state) {
  RECT box;
  GetWindowRect(window, &box);
  const int room = (state.dropped_extent - (box.bottom - box.top) - 2) /
                   std::max(ComboItemHeight(window, state), 1);
  return std::max(std::min(room, static_cast<int>(state.items.size())), kComboMinimumVisibleItems);
}

// Keeps the selection inside the dropped list's window of items.
void ScrollComboToSelection(HWND window, ComboState* state) {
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
  index = std::clamp(index, 0, static_cast<int>(state->items.size()) - 1);
  if (index == state->selection) return;
  state->selection = index;
  SetComboText(window, *state);
  ScrollComboToSelection(window, state);
  InvalidateRect(window, nullptr, TRUE);
  if (state->list != nullptr) InvalidateRect(state->list, nullptr, TRUE);
  Notify(window, CBN_SELCHANGE);
}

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
  Notify(window, CBN_DROPDOWN);
  ScrollComboToSelection(window, state);
  RECT box;
  GetWindowRect(window, &box);
  const int height = ComboVisibleItems(window, *state) * ComboItemHeight(window, *state) + 2;
  state->list = CreateWindowEx(WS_EX_TOPMOST, WC_COMBOLBOX, "", WS_POPUP, box.left, box.bottom,
                               box.right - box.left, height, window, nullptr, nullptr, nullptr);
  if (state->list == nullptr) return;
  SetWindowLongPtr(state->list, 0, reinterpret_cast<LONG_PTR>(window));
  ShowWindow(state->list, SW_SHOWNOACTIVATE);
  InvalidateRect(window, nullptr, TRUE);
}

void PaintCombo(HWND window, HDC dc, const ComboState& state) {
  RECT client;
  GetClientRect(window, &client);
  const bool enabled = IsWindowEnabled(window) != FALSE;
  FillRect(dc, &client, GetSysColorBrush(enabled ? COLOR_WINDOW : COLOR_BTNFACE));
  RECT edge = client;
  DrawEdge(dc, &edge, EDGE_SUNKEN, BF_RECT);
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
    MoveToEx(dc, middle - 3 + row, arrow_top + row, nullptr);
    LineTo(dc, middle + 4 - row, arrow_top + row);
  }
  SelectObject(dc, old_pen);
  DeleteObject(pen);
  if (state.selection < 0) return;
  RECT field{client.left + 3, client.top + 3, button.left - 1, client.bottom - 3};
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

LRESULT ComboProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  bool done = false;
  const LRESULT life = LifeCycle<ComboState>(window, message, wparam, lparam, &done);
  if (done) return life;
  ComboState* state = StateOf<ComboState>(window);
  const int count = static_cast<int>(state->items.size());
  switch (message) {
    case WM_CREATE: {
      const auto* create = reinterpret_cast<const CREATESTRUCT*>(lparam);
      state->dropped_extent = create != nullptr ? create->cy : 0;
      FitComboHeight(window, state);
      return 0;
    }
    case WM_DESTROY:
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
      ChooseComboItem(window, state,
                      state->selection + (static_cast<SHORT>(HIWORD(wparam)) > 0 ? -1 : 1));
      return 0;
    case WM_SYSKEYDOWN:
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
      state->items.emplace_back(text != nullptr ? text : "");
      int index = count;
      if (GetWindowLongPtr(window, GWL_STYLE) & CBS_SORT) {
        const auto at =
            std::upper_bound(state->items.begin(), state->items.end() - 1, state->items.back());
        std::rotate(at, state->items.end() - 1, state->items.end());
        index = static_cast<int>(at - state->items.begin());
        if (state->selection >= index) ++state->selection;
      }
      if (state->list != nullptr) InvalidateRect(state->list, nullptr, TRUE);
      return index;
    }
    case CB_DELETESTRING: {
      const auto index = static_cast<int>(wparam);
      if (index < 0 || index >= count) return CB_ERR;
      state->items.erase(state->items.begin() + index);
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
      InflateRect(&client, -1, -1);
      SelectObject(dc, FontOr(state->font));
      SetBkMode(dc, TRANSPARENT);
      const int height = ComboItemHeight(combo, *state);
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
      const int index = state->top + y / std::max(ComboItemHeight(combo, *state), 1);
      if (y >= 0 && index < static_cast<int>(state->items.size()))
        ChooseComboItem(combo, state, index);
      CloseComboList(combo, state);
      return 0;
    }
    case WM_MOUSEWHEEL: {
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

}  // namespace

namespace platform::internal {

void RegisterTabControlClass();  // tab_control.cpp

void RegisterControlClasses() {
  const struct {
    const char* name;
    WNDPROC procedure;
    UINT style;
    LPCSTR cursor;
  } classes[] = {
      {WC_BUTTON, ButtonProc, CS_DBLCLKS, IDC_ARROW},  {TRACKBAR_CLASS, TrackbarProc, 0, IDC_ARROW},
      {WC_EDIT, EditProc, CS_DBLCLKS, IDC_IBEAM},      {WC_STATIC, StaticProc, 0, IDC_ARROW},
      {WC_COMBOBOX, ComboProc, CS_DBLCLKS, IDC_ARROW}, {WC_COMBOLBOX, ComboListProc, 0, IDC_ARROW}};
  for (const auto& entry : classes) {
    WNDCLASS window_class{};
    window_class.style = entry.style;
    window_class.lpfnWndProc = entry.procedure;
    window_class.cbWndExtra = sizeof(void*);
    window_class.hCursor = LoadCursor(nullptr, entry.cursor);
    window_class.lpszClassName = entry.name;
    RegisterClass(&window_class);
  }
  RegisterTabControlClass();
}

}  // namespace platform::internal
