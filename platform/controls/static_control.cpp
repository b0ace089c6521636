// The static control's window procedure: text, an icon or a bitmap.

#include "platform/controls/static_control.h"

#include <cstdlib>
#include <string>

#include "platform/controls/controls.h"
#include "platform/controls/internal/child_control.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/resources.h"
#include "platform/window/message_queue.h"

namespace platform::internal {
namespace {

// `image` is what gets drawn, `own_icon` what gets destroyed. They start equal for a "#N" text and
// part when STM_SETIMAGE or STM_SETICON puts in the program's handle, which the control never
// frees.
struct StaticState {
  HFONT font = nullptr;
  HANDLE image = nullptr;
  // The icon that a "#N" text loaded at creation; destroyed with the control.
  HICON own_icon = nullptr;
  ~StaticState() {
    if (own_icon != nullptr) DestroyIcon(own_icon);
  }
};

}  // namespace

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
      // The type is a number within SS_TYPEMASK, not a set of bits: tested bit by bit, SS_ICON (3)
      // would also match SS_CENTER (1) and SS_RIGHT (2). An icon or bitmap style without an image
      // falls through to the text.
      if (type == SS_ICON && state->image != nullptr) {
        DrawIcon(dc, 0, 0, static_cast<HICON>(state->image));
      } else if (type == SS_BITMAP && state->image != nullptr) {
        DrawState(dc, nullptr, nullptr, reinterpret_cast<LPARAM>(state->image), 0, 0, 0, 0, 0,
                  DST_BITMAP);
      } else {
        SelectObject(dc, FontOr(state->font));
        SetBkMode(dc, TRANSPARENT);
        // Comes after ParentBrush, whose text colour from the parent this overrides.
        if (!IsWindowEnabled(window)) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
        UINT format = DT_WORDBREAK;
        if (type == SS_CENTER) format |= DT_CENTER;
        if (type == SS_RIGHT) format |= DT_RIGHT;
        // DT_VCENTER works on a single line, so wrapping has to go.
        if (style & SS_CENTERIMAGE) format = (format & ~DT_WORDBREAK) | DT_VCENTER | DT_SINGLELINE;
        const std::string text = TextOf(window);
        DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &client, format);
      }
      EndPaint(window, &paint);
      return 0;
    }
    case WM_ERASEBKGND:
      // WM_PAINT fills the whole client area itself.
      return 1;
    case WM_SETTEXT: {
      const LRESULT result = DefWindowProc(window, message, wparam, lparam);
      InvalidateRect(window, nullptr, TRUE);
      return result;
    }
    case WM_LBUTTONDOWN:
      // Without SS_NOTIFY the click is swallowed and the parent isn't told.
      if (style & SS_NOTIFY) Notify(window, STN_CLICKED);
      return 0;
    case WM_CREATE: {
      // An icon static names its icon as "#N": icon resource N of the current resource module.
      const std::string text = TextOf(window);
      if ((style & SS_TYPEMASK) == SS_ICON && text.size() > 1 && text[0] == '#') {
        const int id = std::atoi(text.c_str() + 1);
        // atoi gives 0 for text that is no number, so "#abc" is passed over while "#12" loads icon
        // 12. MAKEINTRESOURCE carries 16 bits, hence the upper bound.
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
      // The caller gets the handle it replaces. When that is the icon loaded at creation, the
      // control still destroys it in ~StaticState, so the caller must not.
      HANDLE previous = state->image;
      // STM_SETICON passes the handle in wParam, STM_SETIMAGE in lParam.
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

}  // namespace platform::internal
