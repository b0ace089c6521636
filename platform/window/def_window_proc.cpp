// The default window procedure: what a window does with the messages its own procedure passes on.

#include <algorithm>
#include <cstring>

#include "platform/gdi/gdi.h"
#include "platform/window/input.h"
#include "platform/window/internal/window_manager.h"
#include "platform/window/message_queue.h"
#include "platform/window/window.h"

using namespace platform::internal;

namespace {

// A class may give its background as a small number instead of a real brush handle. Values 1 to 64
// are read as a system colour index plus one, so 6 gives GetSysColorBrush(5). The offset leaves 0
// free to mean no brush, which is returned as null.
HBRUSH ClassBrush(const Window& window) {
  HBRUSH brush = window.window_class->info.hbrBackground;
  const auto value = reinterpret_cast<uintptr_t>(brush);
  if (value != 0 && value <= 64) return GetSysColorBrush(static_cast<int>(value) - 1);
  return brush;
}

}  // namespace

LRESULT CallWindowProc(WNDPROC procedure, HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return procedure == nullptr ? 0 : procedure(window, message, wparam, lparam);
}

// Window records are looked up and used only while the window-manager mutex is held. Cases that go
// on to draw or send a message first copy what they need and release it, because the receiving
// procedure may come back here and take the mutex again.
LRESULT DefWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_NCCREATE: {
      const auto* create = reinterpret_cast<const CREATESTRUCT*>(lparam);
      if (create != nullptr && create->lpszName != nullptr) {
        std::lock_guard lock(WindowManagerMutex());
        if (Window* found = FindWindowLocked(window)) found->text = create->lpszName;
      }
      return TRUE;
    }
    case WM_SETTEXT: {
      std::lock_guard lock(WindowManagerMutex());
      Window* found = FindWindowLocked(window);
      if (found == nullptr) return FALSE;
      // A null text pointer clears the title, since a string can't be assigned from null.
      found->text = lparam == 0 ? "" : reinterpret_cast<LPCSTR>(lparam);
      return TRUE;
    }
    case WM_GETTEXT: {
      auto* buffer = reinterpret_cast<LPSTR>(lparam);
      // A zero size must be turned away here, or the subtraction below would wrap to a huge
      // length.
      if (buffer == nullptr || wparam == 0) return 0;
      std::lock_guard lock(WindowManagerMutex());
      Window* found = FindWindowLocked(window);
      if (found == nullptr) {
        buffer[0] = '\0';
        return 0;
      }
      // The size in wparam includes the terminator. With the text "Hello" and a size of 4, three
      // characters are copied, "Hel" plus the terminator fill the buffer, and 3 is returned.
      const size_t length = std::min(found->text.size(), static_cast<size_t>(wparam) - 1);
      std::memcpy(buffer, found->text.data(), length);
      buffer[length] = '\0';
      return static_cast<LRESULT>(length);
    }
    case WM_GETTEXTLENGTH: {
      std::lock_guard lock(WindowManagerMutex());
      Window* found = FindWindowLocked(window);
      return found == nullptr ? 0 : static_cast<LRESULT>(found->text.size());
    }
    case WM_PAINT: {
      PAINTSTRUCT paint;
      BeginPaint(window, &paint);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_ERASEBKGND: {
      HBRUSH brush = nullptr;
      {
        std::lock_guard lock(WindowManagerMutex());
        Window* found = FindWindowLocked(window);
        if (found == nullptr) return 0;
        brush = ClassBrush(*found);
      }
      // Returning 0 reports that the background was not erased, which is the result for a class
      // without a brush.
      if (brush == nullptr) return 0;
      RECT client;
      GetClientRect(window, &client);
      FillRect(reinterpret_cast<HDC>(wparam), &client, brush);
      return 1;
    }
    case WM_SETCURSOR: {
      HWND parent = nullptr;
      HCURSOR cursor = nullptr;
      {
        std::lock_guard lock(WindowManagerMutex());
        Window* found = FindWindowLocked(window);
        if (found == nullptr) return FALSE;
        parent = found->parent;
        cursor = found->window_class->info.hCursor;
      }
      // The parent is asked first, and a non-zero answer ends the search. When each level passes
      // the message on, the outermost ancestor decides first, and this window's class cursor is
      // used only if none of them claims it.
      if (parent != nullptr && SendMessage(parent, WM_SETCURSOR, wparam, lparam) != 0) return TRUE;
      if (LOWORD(static_cast<uintptr_t>(lparam)) == HTCLIENT && cursor != nullptr) {
        SetCursor(cursor);
        return TRUE;
      }
      return FALSE;
    }
    case WM_RBUTTONUP: {
      // The release of the right button asks for the context menu, at the screen point.
      POINT point{static_cast<SHORT>(LOWORD(lparam)), static_cast<SHORT>(HIWORD(lparam))};
      // The casts to SHORT above keep the sign, so a packed 0xFFF6 becomes -10 rather than 65526
      // before the conversion.
      ClientToScreen(window, &point);
      SendMessage(window, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(window),
                  MAKELONG(static_cast<WORD>(point.x), static_cast<WORD>(point.y)));
      return 0;
    }
    case WM_CONTEXTMENU: {
      // A child without a menu of its own lets its parent offer one.
      HWND parent = nullptr;
      {
        std::lock_guard lock(WindowManagerMutex());
        Window* found = FindWindowLocked(window);
        if (found != nullptr) parent = found->parent;
      }
      return parent != nullptr ? SendMessage(parent, message, wparam, lparam) : 0;
    }
    case WM_MOUSEWHEEL: {
      // The parameters can go up unchanged because the wheel message carries screen coordinates,
      // which mean the same to each window.
      HWND parent = GetAncestor(window, GA_PARENT);
      return parent != nullptr ? SendMessage(parent, message, wparam, lparam) : 0;
    }
    case WM_CLOSE:
      DestroyWindow(window);
      return 0;
    case WM_NCHITTEST:
      return HTCLIENT;
    case WM_MOUSEACTIVATE:
      return 1;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN: {
      HDC dc = reinterpret_cast<HDC>(wparam);
      SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
      // The same colour index serves the text background and the returned brush, so the cells
      // behind the characters match the rest of the control.
      const int background = message == WM_CTLCOLOREDIT ? COLOR_WINDOW : COLOR_BTNFACE;
      SetBkColor(dc, GetSysColor(background));
      return reinterpret_cast<LRESULT>(GetSysColorBrush(background));
    }
    default:
      return 0;
  }
}
