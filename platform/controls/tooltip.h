#pragma once
// Tooltips: "tooltips_class32", a top-level pop-up that shows a tool's text once the pointer
// has rested over the tool for the initial delay (on the platform clock) and hides when the
// pointer leaves the tool, a button is pressed, or the automatic pop-down time has passed.
// The owner relays its mouse messages (TTM_RELAYEVENT, CToolTipCtrl::RelayEvent); the
// tooltip learns where the pointer is from them. A tool is a whole window (TTF_IDISHWND) or a
// rectangle of one; its text is fixed, replaced by TTM_UPDATETIPTEXT, or asked of the tool
// window's parent with TTN_GETDISPINFO when it is LPSTR_TEXTCALLBACK.
//
// Threads: a tooltip is used on its own thread.

#include <string>

#include "platform/base_types.h"
#include "platform/window/cwnd.h"
#include "platform/window/window.h"

#pragma GCC visibility push(default)

inline constexpr char TOOLTIPS_CLASS[] = "tooltips_class32";

inline constexpr UINT TTF_IDISHWND = 0x0001;
inline constexpr UINT TTF_SUBCLASS = 0x0010;

inline constexpr UINT TTM_ACTIVATE = WM_USER + 1;
inline constexpr UINT TTM_SETDELAYTIME = WM_USER + 3;
inline constexpr UINT TTM_ADDTOOL = WM_USER + 4;
inline constexpr UINT TTM_DELTOOL = WM_USER + 5;
inline constexpr UINT TTM_RELAYEVENT = WM_USER + 7;
inline constexpr UINT TTM_GETTEXT = WM_USER + 11;
inline constexpr UINT TTM_UPDATETIPTEXT = WM_USER + 12;
inline constexpr UINT TTM_GETTOOLCOUNT = WM_USER + 13;
inline constexpr UINT TTM_POP = WM_USER + 28;

// TTM_SETDELAYTIME's wParam. TTDT_AUTOMATIC sets the initial delay to the time given, the
// pop-down time to ten times it and the reshow delay to a fifth of it.
inline constexpr WPARAM TTDT_AUTOMATIC = 0;
inline constexpr WPARAM TTDT_RESHOW = 1;
inline constexpr WPARAM TTDT_AUTOPOP = 2;
inline constexpr WPARAM TTDT_INITIAL = 3;

#define LPSTR_TEXTCALLBACK (reinterpret_cast<LPSTR>(static_cast<intptr_t>(-1)))
inline constexpr UINT TTN_GETDISPINFO = 0u - 520u;

struct TOOLINFO {
  UINT cbSize;
  UINT uFlags;
  HWND hwnd;     // the window the tool belongs to (TTF_IDISHWND: the tool's parent)
  UINT_PTR uId;  // TTF_IDISHWND: the tool window; else an id of the caller's
  RECT rect;     // the tool's area in hwnd's client coordinates (not with TTF_IDISHWND)
  HINSTANCE hinst;
  LPSTR lpszText;  // UTF-8, or LPSTR_TEXTCALLBACK
  LPARAM lParam;
};

// TTN_GETDISPINFO: the answer goes to lpszText or szText.
struct NMTTDISPINFO {
  NMHDR hdr;  // idFrom: the tool's uId
  LPSTR lpszText;
  char szText[80];
  HINSTANCE hinst;
  UINT uFlags;
  LPARAM lParam;
};

class CToolTipCtrl : public CWnd {
 public:
  // The tooltip window, owned by `parent`'s top-level window. FALSE when it cannot be made.
  BOOL Create(CWnd* parent, DWORD style = 0);
  // A tool over the whole of `window` (rect null, id 0) or over `rect` of it with `id`.
  BOOL AddTool(CWnd* window, LPCSTR text = LPSTR_TEXTCALLBACK, LPCRECT rect = nullptr,
               UINT_PTR id = 0);
  void UpdateTipText(LPCSTR text, CWnd* window, UINT_PTR id = 0);
  void SetDelayTime(DWORD which, int milliseconds);
  void RelayEvent(LPMSG message);
  int GetToolCount() const;
  // The tool's text as last set (empty for a callback text), for tests and the container.
  std::string GetText(CWnd* window, UINT_PTR id = 0) const;
};

namespace platform {

// The container's hook: called on the tooltip's thread whenever a tooltip is shown, with the
// text it shows. One per process; null removes it.
using TooltipHook = void (*)(HWND tooltip, const std::string& text);
void SetTooltipHook(TooltipHook hook);

}  // namespace platform

#pragma GCC visibility pop
