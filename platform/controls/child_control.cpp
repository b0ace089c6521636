// What the child controls share: their text, style, notifications, background and font.

#include "platform/controls/internal/child_control.h"

#include <algorithm>
#include <string>

#include "platform/gdi/gdi.h"
#include "platform/window/message_queue.h"

namespace platform::internal {

// Helpers the control procedures use to read a window's style and text, report to its parent, and
// settle on a background brush and a font when none is supplied.
DWORD StyleOf(HWND window) { return static_cast<DWORD>(GetWindowLongPtr(window, GWL_STYLE)); }

// The buffer has one extra byte for the terminator, then shrinks to the count really copied. A
// negative length is taken as 0.
std::string TextOf(HWND window) {
  const int length = GetWindowTextLengthA(window);
  std::string text(static_cast<size_t>(std::max(length, 0)) + 1, '\0');
  text.resize(
      static_cast<size_t>(GetWindowTextA(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

// The control's id goes in the low word and the code in the high word. SendMessage returns after
// the parent has handled it.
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
  // A parent that answers 0 gets a system colour brush instead.
  return brush != 0 ? reinterpret_cast<HBRUSH>(brush)
                    : GetSysColorBrush(message == WM_CTLCOLOREDIT ? COLOR_WINDOW : COLOR_BTNFACE);
}

HFONT FontOr(HFONT font) {
  return font != nullptr ? font : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

}  // namespace platform::internal
