// The edit control's window procedure: single- and multi-line text fields.

#include "platform/controls/edit.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/controls/controls.h"
#include "platform/controls/internal/child_control.h"
#include "platform/gdi/gdi.h"
#include "platform/text/utf.h"
#include "platform/window/cwnd.h"
#include "platform/window/input.h"
#include "platform/window/message_queue.h"

namespace platform::internal {
namespace {

// Offsets count UTF-8 bytes, so caret moves by key go through PreviousCharacter and NextCharacter
// to land on character boundaries. The text itself stays with the window and is fetched with
// TextOf. The selection is empty when caret equals anchor, and either may be the larger.
struct EditState {
  size_t caret = 0;   // byte offset into the UTF-8 text
  size_t anchor = 0;  // the other end of the selection
  bool focused = false;
  bool modified = false;
  // In bytes, compared with the whole text's length after an insertion.
  size_t limit = 30000;
  int scroll_x = 0;
  HFONT font = nullptr;
};

// Steps back over UTF-8 continuation bytes (10xxxxxx) to the lead byte. In "aé", three bytes long,
// 3 gives 1 and 1 gives 0; 0 stays 0.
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

// Typing, deleting and EM_REPLACESEL end here: the bytes between caret and anchor give way to
// `with`, and an empty `with` deletes. With "hello", caret 1, anchor 3 and "XY", the result is
// "hXYlo" with both ends at 3. It doesn't test for read-only; the key and character handlers do
// that before calling.
void ReplaceSelection(HWND window, EditState* state, std::string_view with) {
  std::string text = TextOf(window);
  const size_t from = std::min({state->caret, state->anchor, text.size()});
  const size_t to = std::min(std::max(state->caret, state->anchor), text.size());
  // Past the limit the whole insertion is refused, not cut short, and the parent hears nothing.
  if (text.size() - (to - from) + with.size() > state->limit) return;
  text.replace(from, to - from, with);
  // Straight to DefWindowProc: sent to the window, WM_SETTEXT would reach EditProc, which puts the
  // caret at 0 and clears the modified flag.
  DefWindowProc(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
  state->caret = state->anchor = from + with.size();
  state->modified = true;
  InvalidateRect(window, nullptr, TRUE);
  Notify(window, EN_CHANGE);
}

// Painting and hit testing share this rectangle and so measure from the same left edge. A 100 by
// 20 client area gives {2, 1, 98, 19} with WS_BORDER and {1, 0, 99, 20} without.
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
  // Asked for before any text is drawn, as the parent may set the text colour on `dc` while
  // answering; the grey of a disabled control then overrides it.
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
  // Multi-line text is left to DrawTextA; the scrolling and the caret below serve single lines.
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
    // With a width of 100 and the caret 150 pixels into the text, the line above sets scroll_x to
    // 51, which puts the caret in the last column, 99. This one handles a caret left of the view
    // by scrolling back to it.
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

}  // namespace

// LifeCycle makes and frees the state and answers messages that arrive without one, so below it
// `state` is never null. The style is read afresh for each message, so EM_SETREADONLY takes effect
// from the next one.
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
          // Backspace without a selection selects the character before the caret and deletes that;
          // after "é" both its bytes go.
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
      // ES_NUMBER filters typing here; text from WM_SETTEXT or EM_REPLACESEL isn't checked.
      if ((style & ES_NUMBER) && (character < u'0' || character > u'9')) return 0;
      std::u16string unit(1, character);
      // std::toupper takes values in unsigned char's range, so the case change keeps to ASCII and
      // leaves other letters as typed.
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
      // GetKeyState is negative while the key is down: with Shift the anchor stays and the
      // selection stretches to the caret, without it the selection collapses.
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
      // Measures the text up to each character boundary. With 10-pixel letters in "abc" and x at
      // 16, the distances are 16, 6, 4 and 14, so the caret goes to 2; a tie keeps the left one.
      // After the last boundary `at` becomes size + 1 to end the loop, and empty text fails `at >
      // 0` at once.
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
      // Narrowed to 32 bits first so that -1 passed as an unsigned 32-bit value turns negative
      // again. Negative means the end: 0 and -1 select everything, with the caret last.
      state->anchor = clamp(static_cast<intptr_t>(static_cast<int32_t>(wparam)));
      state->caret = clamp(static_cast<int32_t>(lparam));
      InvalidateRect(window, nullptr, TRUE);
      return 0;
    }
    case EM_REPLACESEL:
      ReplaceSelection(window, state, lparam == 0 ? "" : reinterpret_cast<LPCSTR>(lparam));
      return 0;
    case EM_LIMITTEXT:
      // Zero lifts the limit to a very large value; text already present isn't cut.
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
      // Counts line breaks in the text, not lines made by wrapping: "a\r\nb" gives 2, empty text
      // 1.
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

}  // namespace platform::internal
