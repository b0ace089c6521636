// The trackbar's window procedure: a horizontal slider.

#include "platform/controls/trackbar.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "platform/controls/controls.h"
#include "platform/controls/internal/child_control.h"
#include "platform/gdi/gdi.h"
#include "platform/window/input.h"
#include "platform/window/message_queue.h"

namespace platform::internal {
namespace {

// One window's slider values together with its unfinished gestures. The mouse flags, the grab
// offset and the pending key code outlive a single message, because a press, its moves and its
// release arrive separately and the release must know what the press began.
struct TrackbarState {
  LONG minimum = 0;
  LONG maximum = 100;
  LONG position = 0;
  LONG line = 1;
  LONG page = 20;
  // Set by TBM_SETPAGESIZE and never cleared; from then on a range change leaves the page size
  // alone.
  bool page_set = false;
  bool dragging = false;
  bool paging = false;
  int drag_offset = 0;
  // 0xFFFF means that no key scroll is waiting.
  WORD pending_key_code = 0xFFFF;  // a key scroll waiting for its TB_ENDTRACK
  HFONT font = nullptr;
};

constexpr int kThumbHalfWidth = 5;  // the thumb is 11 pixels wide
// Wider than half the thumb, so that at either end the thumb stays inside the client area: at the
// minimum it is centred on x = 8 and starts at x = 3.
constexpr int kChannelMargin = 8;

RECT ChannelRect(HWND window) {
  RECT client;
  GetClientRect(window, &client);
  const int middle = client.bottom / 2;
  // The maximum keeps the right edge from falling left of the left one. A client area 10 wide
  // gives 8 to 8, an empty channel, which XToPosition answers with the minimum.
  return {kChannelMargin, middle - 2, std::max<LONG>(kChannelMargin, client.right - kChannelMargin),
          middle + 2};
}

// Maps a position to the thumb's centre, rounding down. With a channel from 8 to 208 and a range
// of 0 to 100, position 25 gives 8 + 25 * 200 / 100 = 58. An empty or reversed range puts the
// thumb at the left end and avoids dividing by zero.
int PositionToX(const TrackbarState& state, const RECT& channel) {
  const LONG range = state.maximum - state.minimum;
  if (range <= 0) return channel.left;
  return channel.left + static_cast<int>(static_cast<int64_t>(state.position - state.minimum) *
                                         (channel.right - channel.left) / range);
}

LONG XToPosition(const TrackbarState& state, const RECT& channel, int x) {
  const int width = channel.right - channel.left;
  if (width <= 0) return state.minimum;
  // A pointer beyond either end of the channel counts as being at that end. With a width of 200
  // and a range of 100, offset 51 gives (5100 + 100) / 200 = 26, where plain division would give
  // 25.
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
  // Half the height stays between 2 and 10: a client 16 high gives 7, one 30 high gives 10.
  const int half_height = std::max(2, std::min<int>(10, client.bottom / 2 - 1));
  return {x - kThumbHalfWidth, middle - half_height, x + kThumbHalfWidth + 1, middle + half_height};
}

// Stores and repaints but tells the parent nothing; the input handlers call Scroll themselves, so
// TBM_SETPOS moves the thumb silently.
void SetTrackbarPosition(HWND window, TrackbarState* state, LONG position) {
  // std::clamp needs its low bound to be no greater than its high one. The ends can be set one at
  // a time, so with a minimum of 150 and a maximum still at 100 the position becomes 150.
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
  // Only the drawn groove grows, by 2 pixels at each end; TBM_GETCHANNELRECT and the position
  // arithmetic use the uninflated channel.
  InflateRect(&channel, kThumbHalfWidth / 2, 0);
  DrawEdge(dc, &channel, EDGE_SUNKEN, BF_RECT | BF_MIDDLE);
  if (StyleOf(window) & TBS_NOTHUMB) return;
  RECT thumb = ThumbRect(window, state);
  FillRect(dc, &thumb, GetSysColorBrush(COLOR_BTNFACE));
  DrawEdge(dc, &thumb, state.dragging ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
}

}  // namespace

LRESULT TrackbarProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  bool done = false;
  const LRESULT life = LifeCycle<TrackbarState>(window, message, wparam, lparam, &done);
  // A message that LifeCycle has finished returns here, before the state is fetched and
  // dereferenced.
  if (done) return life;
  TrackbarState* state = StateOf<TrackbarState>(window);
  // The coordinate is signed: while the mouse is captured it can lie left of the window. 0xFFFB
  // must read as -5; as 65531 it would throw the thumb to the far end.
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
      // PaintTrackbar fills the whole client area itself, so a separate erase would only add
      // flicker.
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
      // The default page follows the range: 0 to 200 gives 40, and 0 to 3 gives 1 rather than a
      // page of zero.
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
        // How far from the thumb's centre it was grabbed. WM_MOUSEMOVE subtracts this, so the
        // thumb doesn't jump: with the centre at 58 and a press at 61 the offset is 3, and a move
        // to 71 puts the centre near 68.
        state->drag_offset = point.x - (thumb.left + kThumbHalfWidth);
        InvalidateRect(window, nullptr, TRUE);
      } else {
        state->paging = true;
        const bool before = point.x < thumb.left;
        // The position moves before the parent is told, so a parent that asks with TBM_GETPOS
        // during the scroll message gets the new value.
        SetTrackbarPosition(window, state, state->position + (before ? -state->page : state->page));
        Scroll(window, before ? TB_PAGEUP : TB_PAGEDOWN);
      }
      return 0;
    }
    case WM_MOUSEMOVE:
      if (state->dragging) {
        const LONG position = XToPosition(*state, ChannelRect(window), x_of() - state->drag_offset);
        // Pointer moves that round to the same position send nothing.
        if (position != state->position) {
          SetTrackbarPosition(window, state, position);
          Scroll(window, TB_THUMBTRACK, static_cast<WORD>(state->position));
        }
      }
      return 0;
    case WM_LBUTTONUP:
      if (!state->dragging && !state->paging) return 0;
      // Only a drag reports a final thumb position; a page click goes straight to TB_ENDTRACK. The
      // WORD carries the low 16 bits, while TBM_GETPOS returns the whole value.
      if (state->dragging) Scroll(window, TB_THUMBPOSITION, static_cast<WORD>(state->position));
      Scroll(window, TB_ENDTRACK);
      // Cleared before the repaint and before ReleaseCapture, whose WM_CAPTURECHANGED then finds
      // no gesture left to end.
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
      // Auto-repeat may bring many key-downs before one key-up; each sends its scroll code, even
      // at an end of the range, and the key-up sends a single TB_ENDTRACK.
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
      // Whole notches only: a smaller delta gives 0 and is ignored. A delta of 240 with a line of
      // 1 moves from 50 to 48 in one step, with one TB_LINEUP.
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
      // Without this a dialog would take the arrow keys to move the focus, and WM_KEYDOWN would
      // not see them.
      return DLGC_WANTARROWS;
    case WM_ENABLE:
    case WM_SIZE:
      InvalidateRect(window, nullptr, TRUE);
      return 0;
    default:
      return DefWindowProc(window, message, wparam, lparam);
  }
}

}  // namespace platform::internal
