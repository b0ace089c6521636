/*
 * Shows a small pop-up text when the pointer rests on a registered tool, which is a whole window
 * or a rectangle inside one. CToolTipCtrl turns its calls into TTM_ messages to its own window,
 * where TooltipProc keeps the tools and delays in a TooltipState. The program has to pass mouse
 * messages to RelayEvent: Relay finds the tool under the pointer and starts the show timer, Show
 * fills and places the pop-up when that fires, and the watch and pop timers end in Hide. Create
 * must come first, since the other calls need the window.
 */
#include "platform/controls/tooltip.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/gdi/resources.h"
#include "platform/window/clock.h"
#include "platform/window/input.h"
#include "platform/window/message_queue.h"

namespace {

// Timers of the tooltip window.
constexpr UINT_PTR kShowTimer = 1;
constexpr UINT_PTR kWatchTimer = 2;  // hides the tip when the pointer has left the tool
constexpr UINT_PTR kPopTimer = 3;
constexpr UINT kWatchMilliseconds = 100;
constexpr int kPadding = 3;
// The pop-up sits this far below the pointer, clear of the cursor.
constexpr int kBelowPointer = 20;
constexpr COLORREF kInfoBackground = RGB(255, 255, 225);
constexpr COLORREF kInfoText = RGB(0, 0, 0);

// One hook for all tooltips in the process; atomic so that SetTooltipHook may run on another
// thread while Show loads it.
std::atomic<platform::TooltipHook> g_hook{nullptr};

// `window` and `id` together are the key FindTool looks for; a whole-window tool has id 0. `rect`
// is in the window's client coordinates and counts when whole_window is false.
struct Tool {
  HWND window = nullptr;  // the window the mouse messages come from
  UINT_PTR id = 0;
  bool whole_window = true;
  RECT rect{};
  bool callback = false;
  std::string text;
};

struct TooltipState {
  std::vector<Tool> tools;
  // Also -1 when there is none. It indexes `tools`, so erasing a tool must reset it.
  int current = -1;  // index of the tool under the pointer
  bool shown = false;
  bool active = true;
  UINT initial_ms = 500;
  UINT autopop_ms = 5000;
  UINT reshow_ms = 100;
  DWORD hidden_at = 0;  // tick count of the last hide, for the reshow delay
};

TooltipState* StateOf(HWND window) {
  return reinterpret_cast<TooltipState*>(GetWindowLongPtr(window, 0));
}

int FindTool(const TooltipState& state, HWND window, UINT_PTR id) {
  for (size_t i = 0; i < state.tools.size(); ++i) {
    if (state.tools[i].window == window && state.tools[i].id == id) return static_cast<int>(i);
  }
  return -1;
}

// The tool a TOOLINFO names: TTF_IDISHWND tools are the window uId itself.
void KeyOf(const TOOLINFO& info, HWND* window, UINT_PTR* id) {
  // Both kinds of tool reduce to one key: a flagged info with uId holding window W gives (W, 0),
  // an unflagged one gives (hwnd, uId).
  if (info.uFlags & TTF_IDISHWND) {
    *window = reinterpret_cast<HWND>(info.uId);
    *id = 0;
  } else {
    *window = info.hwnd;
    *id = info.uId;
  }
}

// Stops the timers even when nothing is shown, since a show may still be pending. hidden_at is
// stamped when a visible tip goes, so cancelling a pending show doesn't earn the next tool the
// short delay. `current` is left to the caller.
void Hide(HWND tooltip, TooltipState* state) {
  KillTimer(tooltip, kShowTimer);
  KillTimer(tooltip, kWatchTimer);
  KillTimer(tooltip, kPopTimer);
  if (state->shown) {
    state->shown = false;
    state->hidden_at = GetTickCount();
    ShowWindow(tooltip, SW_HIDE);
  }
}

// A callback tool's text is asked for at each showing with TTN_GETDISPINFO, sent to the parent of
// a whole-window tool or to the window that holds the rectangle. The handler may point lpszText at
// its text or fill szText; the result is a copy, so its buffer need not outlive the call.
std::string TextOfTool(HWND tooltip, const Tool& tool) {
  if (!tool.callback) return tool.text;
  NMTTDISPINFO info{};
  info.hdr.hwndFrom = tooltip;
  info.hdr.idFrom = tool.whole_window ? reinterpret_cast<UINT_PTR>(tool.window) : tool.id;
  info.hdr.code = TTN_GETDISPINFO;
  info.uFlags = tool.whole_window ? TTF_IDISHWND : 0;
  HWND asked = tool.whole_window ? GetParent(tool.window) : tool.window;
  if (asked != nullptr) {
    SendMessage(asked, WM_NOTIFY, info.hdr.idFrom, reinterpret_cast<LPARAM>(&info));
  }
  if (info.lpszText != nullptr && info.lpszText != LPSTR_TEXTCALLBACK) return info.lpszText;
  // The handler may have filled the array to its last byte.
  info.szText[sizeof info.szText - 1] = 0;
  return info.szText;
}

bool PointerOverTool(const Tool& tool) {
  POINT pointer{};
  GetCursorPos(&pointer);
  if (!IsWindow(tool.window) || !IsWindowVisible(tool.window)) return false;
  RECT area{};
  if (tool.whole_window) {
    GetWindowRect(tool.window, &area);
  } else {
    // Moves the rectangle to screen coordinates, where the pointer is. With the client origin at
    // (100, 200), {10, 10, 50, 30} becomes {110, 210, 150, 230}.
    area = tool.rect;
    POINT corner{area.left, area.top};
    ClientToScreen(tool.window, &corner);
    OffsetRect(&area, corner.x - area.left, corner.y - area.top);
  }
  return PtInRect(&area, pointer) != FALSE;
}

void Show(HWND tooltip, TooltipState* state) {
  // Timers repeat until killed, and this one is meant to fire once per wait.
  KillTimer(tooltip, kShowTimer);
  if (state->current < 0 || !state->active) return;
  const Tool& tool = state->tools[static_cast<size_t>(state->current)];
  // The pointer may have left during the delay without a further message being relayed.
  if (!PointerOverTool(tool)) return;
  const std::string text = TextOfTool(tooltip, tool);
  if (text.empty()) return;
  SetWindowTextA(tooltip, text.c_str());
  HDC dc = GetDC(tooltip);
  HGDIOBJ previous = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  SIZE extent{};
  GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &extent);
  SelectObject(dc, previous);
  ReleaseDC(tooltip, dc);
  POINT pointer{};
  GetCursorPos(&pointer);
  // A text of 80 by 13 pixels gives a window of 88 by 19. SWP_NOACTIVATE leaves the keyboard focus
  // where it was.
  SetWindowPos(tooltip, HWND_TOPMOST, pointer.x, pointer.y + kBelowPointer,
               extent.cx + 2 * kPadding + 2, extent.cy + 2 * kPadding,
               SWP_NOACTIVATE | SWP_SHOWWINDOW);
  state->shown = true;
  InvalidateRect(tooltip, nullptr, TRUE);
  // Once the pointer is over another window, no relayed message may tell of it, so the tip has to
  // check for itself.
  SetTimer(tooltip, kWatchTimer, kWatchMilliseconds, nullptr);
  if (state->autopop_ms > 0) SetTimer(tooltip, kPopTimer, state->autopop_ms, nullptr);
  if (platform::TooltipHook hook = g_hook.load()) hook(tooltip, text);
}

// Acts on mouse messages alone: a button hides the tip, a move picks the first tool in order of
// adding that contains the point.
void Relay(HWND tooltip, TooltipState* state, const MSG& message) {
  switch (message.message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
      Hide(tooltip, state);
      return;
    case WM_MOUSEMOVE:
      break;
    default:
      return;
  }
  const POINT point{static_cast<SHORT>(LOWORD(message.lParam)),
                    static_cast<SHORT>(HIWORD(message.lParam))};
  int found = -1;
  for (size_t i = 0; i < state->tools.size(); ++i) {
    const Tool& tool = state->tools[i];
    if (tool.window != message.hwnd) continue;
    if (tool.whole_window || PtInRect(&tool.rect, point)) {
      found = static_cast<int>(i);
      break;
    }
  }
  // Nothing to do while the tip for this tool is up or no tool is involved. A move on the same
  // tool with no tip up goes on and restarts the show timer, so the tip waits until the pointer
  // rests.
  if (found == state->current && (state->shown || found < 0)) return;
  const bool was_shown = state->shown;
  // Also cancels the old tool's pending show. was_shown is read before this because Hide clears
  // the flag.
  if (found != state->current) Hide(tooltip, state);
  state->current = found;
  if (found < 0) return;
  // A tip that just went shows the next one after the shorter reshow delay.
  const bool recent = was_shown || GetTickCount() - state->hidden_at < state->reshow_ms;
  SetTimer(tooltip, kShowTimer, recent ? std::max(1u, state->reshow_ms) : state->initial_ms,
           nullptr);
}

LRESULT TooltipProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    SetWindowLongPtr(window, 0, reinterpret_cast<LONG_PTR>(new TooltipState));
    return DefWindowProc(window, message, wparam, lparam);
  }
  TooltipState* state = StateOf(window);
  if (message == WM_NCDESTROY) {
    delete state;
    SetWindowLongPtr(window, 0, 0);
    return 0;
  }
  if (state == nullptr) return DefWindowProc(window, message, wparam, lparam);
  switch (message) {
    case TTM_ADDTOOL:
    case TTM_DELTOOL:
    case TTM_UPDATETIPTEXT: {
      const auto* info = reinterpret_cast<const TOOLINFO*>(lparam);
      if (info == nullptr) return FALSE;
      HWND tool_window = nullptr;
      UINT_PTR id = 0;
      KeyOf(*info, &tool_window, &id);
      int index = FindTool(*state, tool_window, id);
      if (message == TTM_DELTOOL) {
        if (index >= 0) {
          if (index == state->current) Hide(window, state);
          // Erasing shifts the later indices, so `current` can't be kept even when another tool
          // goes. The next relayed move finds the tool again.
          state->current = -1;
          state->tools.erase(state->tools.begin() + index);
        }
        return 0;
      }
      if (message == TTM_ADDTOOL) {
        if (tool_window == nullptr) return FALSE;
        // Adding a key that exists updates that tool instead of making a second one.
        if (index < 0) {
          state->tools.push_back({});
          index = static_cast<int>(state->tools.size()) - 1;
        }
        Tool& tool = state->tools[static_cast<size_t>(index)];
        tool.window = tool_window;
        tool.id = id;
        tool.whole_window = (info->uFlags & TTF_IDISHWND) != 0;
        tool.rect = info->rect;
      } else if (index < 0) {
        return 0;
      }
      Tool& tool = state->tools[static_cast<size_t>(index)];
      // LPSTR_TEXTCALLBACK is a marker, not a string, so it is compared before the text is read.
      tool.callback = info->lpszText == LPSTR_TEXTCALLBACK;
      tool.text = tool.callback || info->lpszText == nullptr ? "" : info->lpszText;
      if (state->shown && index == state->current && !tool.text.empty()) {
        SetWindowTextA(window, tool.text.c_str());
        InvalidateRect(window, nullptr, TRUE);
      }
      return TRUE;
    }
    case TTM_GETTEXT: {
      auto* info = reinterpret_cast<TOOLINFO*>(lparam);
      if (info == nullptr || info->lpszText == nullptr) return 0;
      HWND tool_window = nullptr;
      UINT_PTR id = 0;
      KeyOf(*info, &tool_window, &id);
      const int index = FindTool(*state, tool_window, id);
      const std::string text = index < 0 ? "" : state->tools[static_cast<size_t>(index)].text;
      const size_t room = wparam > 0 ? static_cast<size_t>(wparam) : 80;
      // `room` includes the terminator: 100 bytes of text with a wParam of 20 copies 19 and a
      // null.
      const size_t count = std::min(text.size(), room - 1);
      std::copy_n(text.data(), count, info->lpszText);
      info->lpszText[count] = 0;
      return static_cast<LRESULT>(count);
    }
    case TTM_GETTOOLCOUNT:
      return static_cast<LRESULT>(state->tools.size());
    case TTM_SETDELAYTIME: {
      const int value = static_cast<SHORT>(LOWORD(lparam));
      // A negative value asks for the default, 500.
      const UINT milliseconds = value < 0 ? 500u : static_cast<UINT>(value);
      switch (wparam) {
        case TTDT_AUTOMATIC:
          state->initial_ms = milliseconds;
          // Automatic keeps the default proportions: 500 gives 500, 5000 and 100.
          state->autopop_ms = milliseconds * 10;
          state->reshow_ms = milliseconds / 5;
          break;
        case TTDT_RESHOW:
          state->reshow_ms = milliseconds;
          break;
        case TTDT_AUTOPOP:
          state->autopop_ms = milliseconds;
          break;
        case TTDT_INITIAL:
          state->initial_ms = milliseconds;
          break;
        default:
          break;
      }
      return 0;
    }
    case TTM_RELAYEVENT:
      if (lparam != 0) Relay(window, state, *reinterpret_cast<const MSG*>(lparam));
      return 0;
    case TTM_ACTIVATE:
      // Deactivating hides the tip but keeps the tools; Show refuses until this is set again.
      state->active = wparam != 0;
      if (!state->active) Hide(window, state);
      return 0;
    case TTM_POP:
      Hide(window, state);
      return 0;
    case WM_TIMER:
      if (wparam == kShowTimer) {
        Show(window, state);
      } else if (wparam == kPopTimer) {
        Hide(window, state);
      } else if (wparam == kWatchTimer) {
        if (state->current < 0 ||
            !PointerOverTool(state->tools[static_cast<size_t>(state->current)])) {
          Hide(window, state);
          // The pointer has left, so no tool is current until a relayed move finds one.
          state->current = -1;
        }
      }
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      RECT client{};
      GetClientRect(window, &client);
      HBRUSH background = CreateSolidBrush(kInfoBackground);
      FillRect(dc, &client, background);
      DeleteObject(background);
      HBRUSH frame = CreateSolidBrush(kInfoText);
      FrameRect(dc, &client, frame);
      DeleteObject(frame);
      HGDIOBJ previous = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, kInfoText);
      char text[256] = {};
      const int length = GetWindowTextA(window, text, sizeof text);
      RECT inside = client;
      InflateRect(&inside, -kPadding, -kPadding);
      DrawTextA(dc, text, length, &inside, DT_LEFT | DT_SINGLELINE | DT_VCENTER);
      SelectObject(dc, previous);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
      // The pointer on the tip itself: it steps aside.
      Hide(window, state);
      return 0;
    default:
      return DefWindowProc(window, message, wparam, lparam);
  }
}

// Runs at each Create but registers the class once, even when threads race to it.
void EnsureTooltipClass() {
  static std::once_flag once;
  std::call_once(once, [] {
    WNDCLASS window_class{};
    window_class.lpfnWndProc = TooltipProc;
    window_class.cbWndExtra = sizeof(void*);
    window_class.hCursor = LoadCursor(nullptr, IDC_ARROW);
    window_class.lpszClassName = TOOLTIPS_CLASS;
    RegisterClass(&window_class);
  });
}

// Without a rectangle and with id 0 the tool is the whole window, named by its handle in uId;
// otherwise it is (window, id). UpdateTipText and GetText must therefore pass the id given to
// AddTool. The result borrows `text`, which has to last until the message is handled.
TOOLINFO InfoFor(CWnd* window, LPCSTR text, LPCRECT rect, UINT_PTR id) {
  TOOLINFO info{};
  info.cbSize = sizeof info;
  HWND handle = window != nullptr ? window->GetSafeHwnd() : nullptr;
  if (rect == nullptr && id == 0) {
    info.uFlags = TTF_IDISHWND;
    info.hwnd = handle != nullptr ? GetParent(handle) : nullptr;
    info.uId = reinterpret_cast<UINT_PTR>(handle);
  } else {
    info.hwnd = handle;
    info.uId = id;
    if (rect != nullptr) info.rect = *rect;
  }
  info.lpszText = const_cast<LPSTR>(text);
  return info;
}

}  // namespace

// Owned by the parent's top-level window. The size starts at zero because Show sets it from the
// text.
BOOL CToolTipCtrl::Create(CWnd* parent, DWORD style) {
  EnsureTooltipClass();
  HWND owner = parent != nullptr ? GetAncestor(parent->GetSafeHwnd(), GA_ROOT) : nullptr;
  return CreateEx(WS_EX_TOPMOST, TOOLTIPS_CLASS, "", WS_POPUP | style, 0, 0, 0, 0, owner, nullptr);
}

BOOL CToolTipCtrl::AddTool(CWnd* window, LPCSTR text, LPCRECT rect, UINT_PTR id) {
  TOOLINFO info = InfoFor(window, text, rect, id);
  return static_cast<BOOL>(SendMessage(TTM_ADDTOOL, 0, reinterpret_cast<LPARAM>(&info)));
}

void CToolTipCtrl::UpdateTipText(LPCSTR text, CWnd* window, UINT_PTR id) {
  TOOLINFO info = InfoFor(window, text, nullptr, id);
  SendMessage(TTM_UPDATETIPTEXT, 0, reinterpret_cast<LPARAM>(&info));
}

void CToolTipCtrl::SetDelayTime(DWORD which, int milliseconds) {
  // The low word is read back as signed: -1 travels as 0xFFFF and arrives as -1, which selects the
  // default.
  SendMessage(TTM_SETDELAYTIME, which, MAKELONG(static_cast<WORD>(milliseconds), 0));
}

void CToolTipCtrl::RelayEvent(LPMSG message) {
  SendMessage(TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(message));
}

int CToolTipCtrl::GetToolCount() const { return static_cast<int>(SendMessage(TTM_GETTOOLCOUNT)); }

// The buffer doubles as the info's text, where TTM_GETTEXT writes up to 255 bytes. An unknown tool
// gives an empty string, and so does a callback tool, whose text isn't stored.
std::string CToolTipCtrl::GetText(CWnd* window, UINT_PTR id) const {
  char text[256] = {};
  TOOLINFO info = InfoFor(window, text, nullptr, id);
  SendMessage(TTM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(&info));
  return text;
}

namespace platform {

// Null switches the hook off. Show calls it after the tip is on screen.
void SetTooltipHook(TooltipHook hook) { g_hook.store(hook); }

}  // namespace platform
