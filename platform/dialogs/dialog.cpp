/*
 * Builds dialog windows from templates and runs them either modeless or in a nested message loop.
 * Create and DoModal share CreateFromTemplate, which makes the frame, then the controls, then
 * sends WM_INITDIALOG, and only after that shows the window. Enter, Escape, button clicks and a
 * modal dialog's close box all become WM_COMMAND in OnWndMsg, which leads to OnOK or OnCancel and
 * on to EndDialog; that clears modal_running_ and so ends the loop. A mutex-guarded registry,
 * shared by all threads, holds the hook and the open top-level dialogs; WM_DESTROY takes a dialog
 * off it.
 */
#include "platform/dialogs/dialog.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "platform/afx/module.h"
#include "platform/controls/controls.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/resources.h"
#include "platform/host_services/host_services.h"
#include "platform/window/clock.h"
#include "platform/window/input.h"
#include "platform/window/menu.h"

namespace {

constexpr char kDialogClass[] = "AfxDialog";
// Posted to a modeless dialog when it is made: the container hears of it once the code that
// made it has filled it in and returned to the message loop.
constexpr UINT kMsgAnnounceOpen = WM_USER + 0x3A0;

// Masking both halves keeps an id wider than 16 bits out of the notification code:
// MakeWparam(IDCANCEL, BN_CLICKED) is 2 | (0 << 16) = 2.
constexpr WPARAM MakeWparam(UINT low, UINT high) {
  return static_cast<WPARAM>((low & 0xFFFF) | ((high & 0xFFFF) << 16));
}

void EnsureDialogClass() {
  static std::once_flag once;
  std::call_once(once, [] {
    WNDCLASS window_class{};
    window_class.style = CS_DBLCLKS;
    window_class.lpfnWndProc = ::DefWindowProc;
    window_class.hCursor = LoadCursor(nullptr, IDC_ARROW);
    window_class.lpszClassName = kDialogClass;
    RegisterClass(&window_class);
  });
}

// Hooks and the list of top-level dialogs: process-wide, because the container watches the
// dialogs of every library.
struct DialogRegistry {
  std::mutex mutex;
  CDialog::DialogHook dialog_hook = nullptr;  // guarded by mutex
  std::vector<CDialog*> open;                 // guarded by mutex
};

DialogRegistry& Registry() {
  static auto* registry = new DialogRegistry;  // used until the process ends
  return *registry;
}

// The hook is copied under the lock but called after it is released: the mutex is not recursive,
// so a hook that calls OpenDialogs or SetDialogHook would otherwise deadlock.
void Announce(CDialog* dialog, bool opened) {
  CDialog::DialogHook hook = nullptr;
  {
    DialogRegistry& registry = Registry();
    std::lock_guard lock(registry.mutex);
    hook = registry.dialog_hook;
  }
  if (hook != nullptr) hook(dialog, opened);
}

// The button type is a number in the low style bits, not a flag, so it is masked and compared
// whole. BS_AUTOCHECKBOX (3) & BS_DEFPUSHBUTTON (1) is not zero, and a plain bit test would take a
// check box for the default button.
bool IsButtonOfStyle(HWND window, DWORD type) {
  char name[16] = {};
  GetClassName(window, name, sizeof name);
  if (std::string(name) != WC_BUTTON && std::string(name) != "Button") return false;
  return (static_cast<DWORD>(GetWindowLongPtr(window, GWL_STYLE)) & BS_TYPEMASK) == type;
}

// The id of the dialog's default push button, or IDOK when it has none.
int DefaultButtonId(HWND dialog) {
  for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    if (IsButtonOfStyle(child, BS_DEFPUSHBUTTON) && IsWindowEnabled(child)) {
      return GetDlgCtrlID(child);
    }
  }
  return IDOK;
}

}  // namespace

void DDX_Text(CDataExchange* exchange, int id, CString& value) {
  HWND control = ::GetDlgItem(exchange->m_pDlgWnd->GetSafeHwnd(), id);
  if (control == nullptr) return;
  if (exchange->m_bSaveAndValidate) {
    std::string text;
    CWnd::FromHandle(control)->GetWindowText(text);
    value = CString(text);
  } else {
    ::SetWindowTextA(control, value.GetString());
  }
}

// Reads the leading number and ignores what follows: "12px" gives 12. Text with no number at the
// start, or none at all, leaves `value` as it was.
void DDX_Text(CDataExchange* exchange, int id, int& value) {
  HWND control = ::GetDlgItem(exchange->m_pDlgWnd->GetSafeHwnd(), id);
  if (control == nullptr) return;
  if (exchange->m_bSaveAndValidate) {
    std::string text;
    CWnd::FromHandle(control)->GetWindowText(text);
    char* end = nullptr;
    long parsed = std::strtol(text.c_str(), &end, 10);
    if (end != text.c_str()) value = static_cast<int>(parsed);
  } else {
    ::SetWindowTextA(control, std::to_string(value).c_str());
  }
}

void DDX_Control(CDataExchange* exchange, int id, CWnd& control) {
  if (control.m_hWnd != nullptr) return;
  control.SubclassDlgItem(static_cast<UINT>(id), exchange->m_pDlgWnd);
}

CDialog::CDialog(const DialogTemplate& dialog_template, CWnd* parent)
    : template_(dialog_template), parent_(parent) {}

// The derived part of the object is already gone here, so a WM_DESTROY sent from this point
// reaches CDialog::OnWndMsg and no override. The window goes before the font and brush because it
// and its controls still use them.
CDialog::~CDialog() {
  if (m_hWnd != nullptr && ::IsWindow(m_hWnd)) DestroyWindow();
  if (font_ != nullptr) DeleteObject(font_);
  if (background_ != nullptr) DeleteObject(background_);
}

void CDialog::SetDialogHook(DialogHook hook) {
  DialogRegistry& registry = Registry();
  std::lock_guard lock(registry.mutex);
  registry.dialog_hook = hook;
}

// Returns a snapshot. A dialog of another thread may be destroyed once the lock is released, so
// the pointers alone do not keep anything alive.
std::vector<CDialog*> CDialog::OpenDialogs() {
  DialogRegistry& registry = Registry();
  std::lock_guard lock(registry.mutex);
  return registry.open;
}

// Meaningful once CreateFromTemplate has measured the font; before that base_units_ is {1, 1}.
// With base units of 6 by 13, a corner at (50, 14) maps to (75, 23).
RECT CDialog::MapDialogRect(const RECT& units) const {
  return DialogUnitsToPixels(units, base_units_);
}

// Makes the window and everything in it, or leaves no window behind. It refuses when the object
// already has a window, so a modeless dialog that is merely hidden must be destroyed before it can
// be created again.
BOOL CDialog::CreateFromTemplate(CWnd* parent, DWORD style) {
  if (m_hWnd != nullptr) return FALSE;
  EnsureDialogClass();
  // The font comes first because every coordinate below is scaled by its base units. It is kept
  // for a later creation and deleted in the destructor.
  if (font_ == nullptr) font_ = CreateDialogFont(template_);
  base_units_ = DialogBaseUnits(font_);
  const RECT frame = MapDialogRect(
      RECT{template_.x, template_.y, template_.x + template_.cx, template_.y + template_.cy});
  int x = frame.left;
  int y = frame.top;
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  HWND parent_window = parent != nullptr ? parent->GetSafeHwnd() : nullptr;
  const bool child = (style & WS_CHILD) != 0;
  if (child && parent_window == nullptr) return FALSE;
  if (!child) {
    // Top-level dialogs open centred on their owner, or on the screen.
    RECT around{0, 0, platform::ScreenSize().cx, platform::ScreenSize().cy};
    // The template's own x and y are dropped for a top-level dialog. An owner spanning 100 to 500
    // and a dialog 200 wide give x = 100 + (400 - 200) / 2 = 200.
    if (parent_window != nullptr) ::GetWindowRect(parent_window, &around);
    x = around.left + (around.right - around.left - width) / 2;
    y = around.top + (around.bottom - around.top - height) / 2;
  }
  const DWORD visible = style & WS_VISIBLE;
  // WS_VISIBLE is held back so that the user does not see a half-built dialog; it is honoured
  // after WM_INITDIALOG. The menu argument carries the control id for a child window, but would be
  // a real menu for a top-level one, hence null there.
  if (!CreateEx(template_.ex_style, kDialogClass, template_.caption.c_str(), style & ~WS_VISIBLE, x,
                y, width, height, parent_window,
                child ? reinterpret_cast<HMENU>(static_cast<uintptr_t>(template_.id)) : nullptr)) {
    return FALSE;
  }
  SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  for (const DialogControlTemplate& control : template_.controls) {
    // Edges are mapped, not sizes, so controls that touch in dialog units still touch in pixels.
    // With a base width of 6, x = 3 and cx = 3 give edges 5 and 9, a width of 4, where cx mapped
    // alone would give 5.
    const RECT box =
        MapDialogRect(RECT{control.x, control.y, control.x + control.cx, control.y + control.cy});
    HWND made = ::CreateWindowEx(
        control.ex_style, control.class_name.c_str(), control.text.c_str(),
        control.style | WS_CHILD, box.left, box.top, box.right - box.left, box.bottom - box.top,
        m_hWnd, reinterpret_cast<HMENU>(static_cast<intptr_t>(control.id)), nullptr, nullptr);
    if (made == nullptr) {
      DestroyWindow();
      return FALSE;
    }
    ::SendMessage(made, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  }
  // Sent, not posted: OnInitDialog finishes here, with all controls in place and the window still
  // hidden and not yet in the registry.
  SendMessage(WM_INITDIALOG, 0, 0);
  if (visible) ShowWindow(SW_SHOW);
  if (!child) {
    DialogRegistry& registry = Registry();
    {
      std::lock_guard lock(registry.mutex);
      registry.open.push_back(this);
    }
    listed_ = true;
    // DoModal's caller gets no chance to fill the dialog in before the loop starts, so a modal
    // dialog is announced at once.
    if (modal_) {
      announced_ = true;
      Announce(this, true);
    } else {
      PostMessage(kMsgAnnounceOpen, 0, 0);
    }
  }
  return TRUE;
}

BOOL CDialog::Create(CWnd* parent) {
  if (parent != nullptr) parent_ = parent;
  return CreateFromTemplate(parent_, template_.style);
}

// The parent may be a control deep inside a window, so its top-level ancestor is what gets
// disabled. An owner that was already disabled, say by an outer modal dialog, is left disabled at
// the end.
INT_PTR CDialog::DoModal() {
  HWND owner = parent_ != nullptr ? ::GetAncestor(parent_->GetSafeHwnd(), GA_ROOT) : nullptr;
  const bool owner_was_enabled = owner != nullptr && ::IsWindowEnabled(owner);
  if (owner_was_enabled) ::EnableWindow(owner, FALSE);
  const DWORD style = (template_.style & ~WS_CHILD) | WS_POPUP | WS_VISIBLE;
  modal_result_ = -1;
  // Set before creation: CreateFromTemplate reads modal_ to choose how to announce, and an
  // EndDialog called from OnInitDialog clears modal_running_ so that the loop below never starts.
  modal_ = modal_running_ = true;
  if (!CreateFromTemplate(parent_, style)) {
    modal_ = modal_running_ = false;
    if (owner_was_enabled) ::EnableWindow(owner, TRUE);
    return -1;
  }
  MSG message{};
  // Limits the idle cancel to one WM_CLOSE, even when an OnCancel override keeps the dialog open.
  bool cancel_posted = false;
  while (modal_running_ && m_hWnd != nullptr) {
    if (!::PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) {
      bool has_hook = false;
      if (!platform::RunIdleHook(&has_hook) && !cancel_posted) {
        // The idle hook has nothing more to give: the dialog is cancelled as its close box
        // would, so that the caller's run can end.
        cancel_posted = true;
        ::PostMessage(m_hWnd, WM_CLOSE, 0, 0);
      }
      // The idle hook may itself have ended the dialog; without this test the loop could wait once
      // more for nothing.
      if (!modal_running_) break;
      // While a hook still has work the loop polls without sleeping. Otherwise it sleeps until
      // input arrives, for at most 20 ms.
      if (!has_hook || cancel_posted)
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
      continue;
    }
    if (message.message == WM_QUIT) {
      // The quit belongs to the outer loop.
      ::PostQuitMessage(static_cast<int>(message.wParam));
      break;
    }
    if (PreTranslateMessage(&message)) continue;
    ::TranslateMessage(&message);
    ::DispatchMessage(&message);
  }
  modal_running_ = false;
  // The owner is enabled before the dialog's window is destroyed, because a disabled window cannot
  // take the activation back.
  if (owner_was_enabled) ::EnableWindow(owner, TRUE);
  if (m_hWnd != nullptr) DestroyWindow();
  // Cleared only after DestroyWindow, so that the hook still sees IsModal() as true when it hears
  // of the closing.
  modal_ = false;
  if (owner != nullptr && ::IsWindow(owner)) ::SetActiveWindow(owner);
  return modal_result_;
}

// Only hides the window. For a modal dialog DoModal destroys it once the current message has been
// handled; a modeless one stays in OpenDialogs() until someone destroys it.
void CDialog::EndDialog(int result) {
  modal_result_ = result;
  if (modal_running_) {
    modal_running_ = false;
    if (m_hWnd != nullptr) ShowWindow(SW_HIDE);
  } else if (m_hWnd != nullptr) {
    ShowWindow(SW_HIDE);
  }
}

BOOL CDialog::OnInitDialog() {
  UpdateData(FALSE);
  return TRUE;
}

// When UpdateData reports failure the dialog stays open and no result is set.
void CDialog::OnOK() {
  if (!UpdateData(TRUE)) return;
  EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

// Turns the keys into the WM_COMMAND a click would send, so message maps and OnOK or OnCancel
// overrides see one path. DoModal calls this before dispatching; a modeless dialog depends on its
// thread's loop to do so.
BOOL CDialog::PreTranslateMessage(MSG* message) {
  if (message->message != WM_KEYDOWN || m_hWnd == nullptr) return FALSE;
  if (message->hwnd != m_hWnd && !::IsChild(m_hWnd, message->hwnd)) return FALSE;
  if (message->wParam != VK_ESCAPE && message->wParam != VK_RETURN) return FALSE;
  // A control that wants every key keeps Enter and Escape (a dropped list closes).
  if (::SendMessage(message->hwnd, WM_GETDLGCODE, 0, 0) & DLGC_WANTALLKEYS) return FALSE;
  if (message->wParam == VK_ESCAPE) {
    SendMessage(WM_COMMAND, MakeWparam(IDCANCEL, BN_CLICKED), 0);
    return TRUE;
  }
  const int id = DefaultButtonId(m_hWnd);
  HWND button = ::GetDlgItem(m_hWnd, id);
  SendMessage(WM_COMMAND, MakeWparam(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
  return TRUE;
}

// The template's address is what identifies the library whose colours apply. The system brush is
// not stored in background_, since the destructor deletes whatever is there.
HBRUSH CDialog::BackgroundBrush() {
  const AFX_MODULE_STATE* module = AfxModuleStateOf(&template_);
  if (module == nullptr || !module->has_dialog_colors) return GetSysColorBrush(COLOR_BTNFACE);
  if (background_ == nullptr) background_ = CreateSolidBrush(module->dialog_bk_color);
  return background_;
}

COLORREF CDialog::TextColor() const {
  const AFX_MODULE_STATE* module = AfxModuleStateOf(&template_);
  if (module == nullptr || !module->has_dialog_colors) return GetSysColor(COLOR_BTNTEXT);
  return module->dialog_text_color;
}

BOOL CDialog::OnWndMsg(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result) {
  // The dialog leaves the list before the hook is told, so OpenDialogs() called from the hook no
  // longer contains it. There is no return: the message goes on to the normal handling.
  if (message == WM_DESTROY && listed_) {
    listed_ = false;
    {
      DialogRegistry& registry = Registry();
      std::lock_guard lock(registry.mutex);
      std::erase(registry.open, this);
    }
    if (announced_) Announce(this, false);
    announced_ = false;
  }
  if (message == kMsgAnnounceOpen) {
    // Guards against announcing twice, or after the dialog has left the list.
    if (listed_ && !announced_) {
      announced_ = true;
      Announce(this, true);
    }
    *result = 0;
    return TRUE;
  }
  // Message maps come first, so a class that maps IDOK or IDCANCEL itself replaces the OnOK or
  // OnCancel call below.
  if (CWnd::OnWndMsg(message, wparam, lparam, result)) return TRUE;
  switch (message) {
    case WM_INITDIALOG:
      *result = OnInitDialog();
      return TRUE;
    case WM_COMMAND:
      if (HIWORD(wparam) == BN_CLICKED) {
        if (LOWORD(wparam) == IDOK) {
          OnOK();
          *result = 0;
          return TRUE;
        }
        if (LOWORD(wparam) == IDCANCEL) {
          OnCancel();
          *result = 0;
          return TRUE;
        }
      }
      break;
    case WM_CLOSE:
      if (modal_running_) {
        SendMessage(WM_COMMAND, MakeWparam(IDCANCEL, BN_CLICKED), 0);
      } else {
        ShowWindow(SW_HIDE);
      }
      *result = 0;
      return TRUE;
    case WM_ERASEBKGND: {
      RECT client{};
      GetClientRect(&client);
      FillRect(reinterpret_cast<HDC>(wparam), &client, BackgroundBrush());
      *result = 1;
      return TRUE;
    }
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN: {
      HDC dc = reinterpret_cast<HDC>(wparam);
      SetTextColor(dc, TextColor());
      // Without this, text would be drawn on boxes of the device context's own background colour
      // instead of the brush returned here.
      SetBkMode(dc, TRANSPARENT);
      *result = reinterpret_cast<LRESULT>(BackgroundBrush());
      return TRUE;
    }
    case DM_GETDEFID:
      *result = MAKELONG(static_cast<WORD>(DefaultButtonId(m_hWnd)), 0x534B);
      return TRUE;
    default:
      break;
  }
  return FALSE;
}

// Ends DoModal's loop when the window is destroyed without EndDialog; the result then stays -1.
// The object is not deleted: it belongs to whoever made it.
void CDialog::PostNcDestroy() { modal_running_ = false; }
