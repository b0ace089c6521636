#pragma once
// CDialog: a window made from a DialogTemplate, with its controls, the dialog keys and data
// exchange.
//
// Create makes a modeless dialog (a child when the template says WS_CHILD, else a top-level
// window owned by `parent`); DoModal makes a top-level dialog, disables its owner and runs a
// nested message loop until EndDialog, returning the value given to it. In both, the
// controls are created from the template with the template's font, then WM_INITDIALOG runs
// OnInitDialog. Escape means IDCANCEL, Enter presses the default push button (IDOK when
// there is none), the close box (WM_CLOSE) cancels a modal dialog and hides a modeless one.
//
// The dialog paints its background, and answers its controls' WM_CTLCOLOR* questions, with
// the colours of the library the template belongs to (COleControlModule::SetDialogBkColor),
// else the system's button face.
//
// A dialog object is used on its window's thread.

#include <functional>

#include "platform/afx/cstring.h"
#include "platform/dialogs/dialog_template.h"
#include "platform/host_services/host_services.h"  // IDOK, IDCANCEL
#include "platform/window/cwnd.h"

#pragma GCC visibility push(default)

inline constexpr UINT WM_INITDIALOG = 0x0110;
inline constexpr UINT WM_CTLCOLORDLG = 0x0136;
inline constexpr UINT DM_GETDEFID = WM_USER + 0;

// A control's text to and from a member.
void DDX_Text(CDataExchange* exchange, int id, CString& value);
void DDX_Text(CDataExchange* exchange, int id, int& value);
// Binds the child control `id` to the member object `control`: the first exchange subclasses
// the child into it, so its messages go through the member's message map; a member already
// attached to a window is left as it is.
void DDX_Control(CDataExchange* exchange, int id, CWnd& control);

class CDialog : public CWnd {
 public:
  // `dialog_template` is kept, not copied: a static object of the library.
  explicit CDialog(const DialogTemplate& dialog_template, CWnd* parent = nullptr);
  ~CDialog() override;

  // A modeless dialog; FALSE when the window cannot be made (or a child has no parent).
  BOOL Create(CWnd* parent = nullptr);
  // A modal dialog: IDOK, IDCANCEL or what EndDialog was given; -1 when it cannot be made.
  virtual INT_PTR DoModal();
  // Ends a modal dialog's loop with `result`; hides a modeless dialog.
  void EndDialog(int result);

  virtual BOOL OnInitDialog();
  virtual void OnOK();
  virtual void OnCancel();

  const DialogTemplate& Template() const { return template_; }
  // Whether the dialog was made by DoModal (until its window is gone).
  BOOL IsModal() const { return modal_ ? TRUE : FALSE; }
  // The template's dialog units in pixels, with the dialog's font.
  RECT MapDialogRect(const RECT& units) const;

  // The container's hook: called on the dialog's thread when a top-level dialog's window is
  // made and when it goes: for a modal dialog after WM_INITDIALOG, for a modeless one when
  // its thread next handles messages (after the code that made it has filled it in); a
  // modeless dialog destroyed before that is not heard of at all. One per process; null removes it.
  // While a modal loop waits for input it runs the thread's idle hook (platform::SetIdleHook); a
  // hook with nothing more to give cancels the dialog.
  using DialogHook = void (*)(CDialog* dialog, bool opened);
  static void SetDialogHook(DialogHook hook);

  // The top-level dialogs that exist now, the newest last (any thread).
  static std::vector<CDialog*> OpenDialogs();

  BOOL PreTranslateMessage(MSG* message) override;
  BOOL OnWndMsg(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result) override;

 protected:
  void PostNcDestroy() override;

 private:
  BOOL CreateFromTemplate(CWnd* parent, DWORD style);
  HBRUSH BackgroundBrush();
  COLORREF TextColor() const;

  const DialogTemplate& template_;
  CWnd* parent_;
  HFONT font_ = nullptr;
  SIZE base_units_{1, 1};
  HBRUSH background_ = nullptr;
  bool modal_ = false;
  bool modal_running_ = false;
  int modal_result_ = -1;
  bool listed_ = false;     // in OpenDialogs()
  bool announced_ = false;  // the hook has heard of its opening
};

#pragma GCC visibility pop
