// Xlib kept apart from the tests' other headers: its macros (None, Status, Bool ...) would
// clash with them.

#include <X11/Xlib.h>

#include <string>

// Asks an X window to close as a window manager's close box does: a WM_DELETE_WINDOW client
// message of the WM_PROTOCOLS kind (ICCCM 2.0, 4.2.8.1). False when the display does not open.
bool RequestXWindowClose(const std::string& display, unsigned long window) {
  ::Display* connection = XOpenDisplay(display.c_str());
  if (connection == nullptr) return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(connection, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(connection, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  const bool sent = XSendEvent(connection, window, False, NoEventMask, &event) != 0;
  XCloseDisplay(connection);  // flushes the request
  return sent;
}
