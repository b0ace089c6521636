// Window text: set and read through WM_SETTEXT and WM_GETTEXT, in UTF-8 or UTF-16.

#include <algorithm>
#include <string>

#include "platform/text/utf.h"
#include "platform/window/message_queue.h"
#include "platform/window/window.h"

// The text travels by pointer in a synchronous message. Null is sent as an empty string, so the
// procedure has a string to read.
BOOL SetWindowTextA(HWND window, LPCSTR text) {
  if (!IsWindow(window)) return FALSE;
  return SendMessage(window, WM_SETTEXT, 0,
                     reinterpret_cast<LPARAM>(text == nullptr ? "" : text)) != 0
             ? TRUE
             : FALSE;
}

BOOL SetWindowTextW(HWND window, LPCWSTR text) {
  // `narrow` has to stay alive until SendMessage returns, since the message carries its pointer.
  const std::string narrow = text == nullptr ? std::string() : platform::Utf16ToUtf8(text);
  return SetWindowTextA(window, narrow.c_str());
}

namespace {
std::string WindowText(HWND window) {
  const LRESULT length = SendMessage(window, WM_GETTEXTLENGTH, 0, 0);
  if (length <= 0) return {};
  // The extra byte leaves room for the terminator: a length of 5 gives a buffer of 6, and the
  // resize below drops the spare byte. The text may change between the two messages, so the copied
  // count is clamped to the measured length.
  std::string text(static_cast<size_t>(length) + 1, '\0');
  const LRESULT copied =
      SendMessage(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<size_t>(std::clamp<LRESULT>(copied, 0, length)));
  return text;
}
}  // namespace

int GetWindowTextA(HWND window, LPSTR buffer, int buffer_size) {
  if (buffer == nullptr || buffer_size <= 0) return 0;
  if (!IsWindow(window)) {
    buffer[0] = '\0';
    return 0;
  }
  return static_cast<int>(SendMessage(window, WM_GETTEXT, static_cast<WPARAM>(buffer_size),
                                      reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextW(HWND window, LPWSTR buffer, int buffer_size) {
  if (buffer == nullptr || buffer_size <= 0) return 0;
  // The whole text is converted before it is cut, so a UTF-8 sequence is not split by the buffer
  // size. Six units with a buffer of 4 give three units, a terminator and a result of 3.
  const std::u16string wide = platform::Utf8ToUtf16(WindowText(window));
  const int length = std::min<int>(static_cast<int>(wide.size()), buffer_size - 1);
  std::copy_n(wide.data(), length, buffer);
  buffer[length] = u'\0';
  return length;
}

int GetWindowTextLengthA(HWND window) {
  return static_cast<int>(SendMessage(window, WM_GETTEXTLENGTH, 0, 0));
}

int GetWindowTextLengthW(HWND window) {
  // Counts UTF-16 units, while the A version reports the procedure's UTF-8 length: "é" is 1 here
  // and 2 there. That is why the text is fetched and converted.
  return static_cast<int>(platform::Utf8ToUtf16(WindowText(window)).size());
}
