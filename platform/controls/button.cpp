// The button control's window procedure: push buttons, check boxes, radio buttons, group boxes
// and owner-drawn buttons.

#include "platform/controls/button.h"

#include <string>

#include "platform/controls/controls.h"
#include "platform/controls/internal/child_control.h"
#include "platform/gdi/gdi.h"
#include "platform/window/cwnd.h"
#include "platform/window/input.h"
#include "platform/window/message_queue.h"

namespace platform::internal {
namespace {

// Draws and drives a button from one ButtonState per window, together with the style bits read
// afresh from the window. ButtonProc turns mouse, keyboard and BM_ messages into state changes and
// invalidates the window; PaintButton later draws from the result. A finished mouse or space-bar
// press and BM_CLICK meet in ButtonClicked, which advances the automatic kinds and then tells the
// parent. While the left button is held, the window owns the mouse capture, and losing that
// capture ends the press without a click.
struct ButtonState {
  WPARAM check = BST_UNCHECKED;
  bool pushed = false;    // drawn pressed (mouse held inside, or space held)
  // Stays true while the held mouse is dragged off the button, when `pushed` turns false, so that
  // dragging back in presses it again.
  bool tracking = false;  // the left button went down on it
  bool focused = false;
  // Null means the stock GUI font, chosen by FontOr when painting; WM_GETFONT still reports null
  // then.
  HFONT font = nullptr;
  HANDLE image = nullptr;  // BS_ICON: the icon shown instead of the caption
};

// The new check state is stored before the parent hears of the click, so a BN_CLICKED handler that
// sends BM_GETCHECK reads the new value. The notification is sent synchronously and comes last:
// neither this function nor its callers use `state` after it, because the handler may destroy the
// window.
void ButtonClicked(HWND window) {
  ButtonState* state = StateOf<ButtonState>(window);
  switch (StyleOf(window) & BS_TYPEMASK) {
    case BS_AUTOCHECKBOX:
      state->check = state->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
      break;
    case BS_AUTO3STATE:
      // Cycles unchecked (0), checked (1), indeterminate (2) and back to 0.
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

// The points are offsets into the 13-pixel box of PaintButton: down from x 3 to 5, then up to x
// 10. The second pass runs one pixel lower to thicken the line. The indeterminate state has the
// same shape in gray.
void PaintCheckMark(HDC dc, const RECT& box, bool indeterminate) {
  HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(indeterminate ? COLOR_GRAYTEXT : COLOR_WINDOWTEXT));
  HGDIOBJ old = SelectObject(dc, pen);
  // A tick of three strokes, two pixels thick.
  for (int offset = 0; offset < 2; ++offset) {
    MoveToEx(dc, box.left + 3, box.top + 5 + offset, nullptr);
    LineTo(dc, box.left + 5, box.top + 7 + offset);
    LineTo(dc, box.left + 10, box.top + 2 + offset);
  }
  // GDI does not delete a pen that is still selected into a device context, so the old one goes
  // back first.
  SelectObject(dc, old);
  DeleteObject(pen);
}

// Tries the kinds in turn: owner-drawn, check-like, group box, and what is left is drawn as a push
// button. The first three branches return once done, and each must cover its own ground because
// WM_ERASEBKGND paints nothing.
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
    // An indeterminate check is not reported as ODS_CHECKED.
    draw.itemState = (state->pushed ? ODS_SELECTED : 0) | (state->focused ? ODS_FOCUS : 0) |
                     (enabled ? 0 : ODS_DISABLED) | (state->check == BST_CHECKED ? ODS_CHECKED : 0);
    draw.hwndItem = window;
    draw.hDC = dc;
    draw.rcItem = client;
    if (HWND parent = GetParent(window)) {
      // The parent draws during this call; `draw` lives on the stack and the DC belongs to the
      // current paint, so neither may be kept by the handler. Without a parent nothing is drawn.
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
  // A check box or radio button with BS_PUSHLIKE skips this branch and is drawn below as a push
  // button that stays down while checked.
  if (check_like && !(style & BS_PUSHLIKE)) {
    FillRect(dc, &client, ParentBrush(window, dc, WM_CTLCOLORSTATIC));
    constexpr int kBox = 13;
    // Centres the box vertically: a client height of 21 gives top 4 and bottom 17.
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
    // Lowers the frame so that its top line runs behind the caption, which is drawn from y 0.
    frame.top += 7;
    DrawEdge(dc, &frame, EDGE_ETCHED, BF_RECT);
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    // The opaque text background wipes out the piece of frame line behind the caption.
    SetBkMode(dc, OPAQUE);
    SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
    TextOutA(dc, 8, 0, text.c_str(), static_cast<int>(text.size()));
    return;
  }
  // Push buttons (and push-like check boxes).
  const bool down = state->pushed || ((style & BS_PUSHLIKE) && state->check == BST_CHECKED);
  FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
  RECT edge = client;
  // A flat button gets an edge only while it is down.
  if (!(style & BS_FLAT) || down) DrawEdge(dc, &edge, down ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
  RECT label = client;
  if (down) OffsetRect(&label, 1, 1);
  // With BS_ICON but no icon set yet, the caption is drawn instead.
  if ((style & BS_ICON) && state->image != nullptr) {
    // The icon at its own size, centred.
    const int width = GetSystemMetrics(SM_CXICON);
    const int height = GetSystemMetrics(SM_CYICON);
    // Centred in `label`, not `client`, so the icon shifts by one pixel with a pressed button as
    // the text does.
    DrawIcon(dc, (label.left + label.right - width) / 2, (label.top + label.bottom - height) / 2,
             static_cast<HICON>(state->image));
    return;
  }
  SetTextColor(dc, GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
  DrawTextA(dc, text.c_str(), -1, &label, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

}  // namespace

// LifeCycle sees each message first and may answer it itself; the switch runs only when it leaves
// `done` false.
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
    // Claims the background is erased, which avoids a flash before WM_PAINT fills it.
    case WM_ERASEBKGND:
      return 1;
    case WM_LBUTTONDOWN:
    // The second press of a quick pair arrives as a double click; handling it as a press lets fast
    // clicking count both times.
    case WM_LBUTTONDBLCLK:
      SetFocus(window);
      // With the capture, moves and the release reach this window even when the mouse is outside
      // it.
      SetCapture(window);
      state->tracking = true;
      state->pushed = true;
      InvalidateRect(window, nullptr, TRUE);
      return 0;
    case WM_MOUSEMOVE:
      if (state->tracking) {
        RECT client;
        GetClientRect(window, &client);
        // Captured coordinates can be negative: x = -3 arrives as 65533 in the low word, and the
        // SHORT cast restores it.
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
      // Cleared before ReleaseCapture, so the WM_CAPTURECHANGED that it causes finds nothing left
      // to cancel.
      state->tracking = false;
      state->pushed = false;
      ReleaseCapture();
      InvalidateRect(window, nullptr, TRUE);
      // Letting go outside the button cancels the click.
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
      // Testing `pushed` ignores the repeated key-down messages of a held space bar.
      if (wparam == VK_SPACE && !state->pushed) {
        state->pushed = true;
        InvalidateRect(window, nullptr, TRUE);
      }
      return 0;
    case WM_KEYUP:
      if (wparam == VK_SPACE && state->pushed) {
        state->pushed = false;
        // Needs no InvalidateRect here, since ButtonClicked does it.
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
      // The default procedure stores the text, so it must run before the repaint that reads it
      // back through TextOf.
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
      // Values above 2 count as checked, and so does indeterminate on a button without three
      // states. The parent is not notified.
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
      // The flags lie above the check value: checked, pushed and focused together give 1 | 4 | 8 =
      // 13.
      return static_cast<LRESULT>(state->check) | (state->pushed ? BST_PUSHED : 0) |
             (state->focused ? BST_FOCUS : 0);
    case BM_SETSTATE:
      state->pushed = wparam != 0;
      InvalidateRect(window, nullptr, TRUE);
      return 0;
    case BM_SETSTYLE: {
      // Replaces the low 16 bits, which hold the button styles, and keeps the window styles in the
      // high word.
      const DWORD style = (StyleOf(window) & ~0xFFFFu) | static_cast<DWORD>(wparam & 0xFFFF);
      SetWindowLongPtr(window, GWL_STYLE, static_cast<LONG_PTR>(style));
      if (lparam != 0) InvalidateRect(window, nullptr, TRUE);
      return 0;
    }
    case BM_CLICK:
      // Clicks at once, with no pressed look and no change of focus.
      ButtonClicked(window);
      return 0;
    case BM_SETIMAGE: {
      if (wparam != IMAGE_BUTTON_ICON) return 0;
      // The button does not destroy the replaced icon but hands it back to the caller; 0 means
      // there was none, or that the image type was not an icon.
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

}  // namespace platform::internal
