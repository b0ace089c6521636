#pragma once
// MFC-style windows: CWnd wraps a window handle and routes the window's messages through a
// message map, one table of {message or command, handler} entries per class, searched from
// the most derived class to CWnd; what no entry handles goes to DefWindowProc (the window
// class's own procedure when the window was subclassed). Notifications from child controls
// (WM_COMMAND, WM_NOTIFY, WM_DRAWITEM, WM_HSCROLL/WM_VSCROLL) are offered to the child's
// object first ("reflection"), then to the parent's map.
//
// A class takes part with DECLARE_MESSAGE_MAP() in its body and, in its .cpp file,
//   BEGIN_MESSAGE_MAP(CMyWnd, CWnd)
//     ON_WM_CREATE()
//     ON_MESSAGE(0x8061, &CMyWnd::OnPictureSizeChanged)
//     ON_BN_CLICKED(2033, &CMyWnd::OnSnapshot)
//   END_MESSAGE_MAP()
// Handlers have the classic signatures (OnCreate(LPCREATESTRUCT) -> int, OnSize(UINT, int,
// int), OnLButtonDown(UINT, CPoint), ...). A window object is used on its window's thread.

#include <string>
#include <string_view>

#include "platform/base_types.h"
#include "platform/gdi/afx_gdi.h"
#include "platform/window/input.h"
#include "platform/window/message_queue.h"
#include "platform/window/window.h"

#pragma GCC visibility push(default)

class CWnd;

// Runs one handler; sets *handled to FALSE to let the search continue (the _EX reflections).
using AfxHandler = LRESULT (*)(CWnd* self, WPARAM wparam, LPARAM lparam, BOOL* handled);

struct AFX_MSGMAP_ENTRY {
  UINT nMessage;   // a message; WM_COMMAND / WM_NOTIFY with code and ids; reflected ones
  UINT nCode;      // notification code (WM_COMMAND, WM_NOTIFY)
  UINT nID;        // first control or command id
  UINT nLastID;    // last id
  AfxHandler pfn;  // null ends the table
};

struct AFX_MSGMAP {
  const AFX_MSGMAP* (*pfnGetBaseMap)();
  const AFX_MSGMAP_ENTRY* lpEntries;
};

// Messages reflected to a child control's own map are its message plus this base.
inline constexpr UINT WM_REFLECT_BASE = 0xBC00;

class CWnd;
// Scroll-bar notifications name the control that sent them; any control window will do.
using CScrollBar = CWnd;

// The exchange between a window's members and its child controls (UpdateData): the DDX_
// functions read or write one control each.
class CDataExchange {
 public:
  CDataExchange(CWnd* window, BOOL save_and_validate)
      : m_pDlgWnd(window), m_bSaveAndValidate(save_and_validate) {}
  CWnd* m_pDlgWnd;
  BOOL m_bSaveAndValidate;  // TRUE: controls to members; FALSE: members to controls
};

class CWnd {
 public:
  CWnd() = default;
  // Destroys the window when it still exists.
  virtual ~CWnd();
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;

  // The object attached to a window, or a temporary wrapper (kept until the window goes).
  static CWnd* FromHandle(HWND window);
  // The attached object only, else nullptr.
  static CWnd* FromHandlePermanent(HWND window);
  static CWnd* GetFocus();
  static CWnd* GetCapture();

  // Creates the window and attaches this object before the window's first message. A null
  // class name uses the framework's plain window class (double clicks, arrow cursor, no
  // background). FALSE on failure (including -1 from OnCreate).
  virtual BOOL CreateEx(DWORD ex_style, LPCSTR class_name, LPCSTR window_name, DWORD style, int x,
                        int y, int width, int height, HWND parent, HMENU id,
                        LPVOID param = nullptr);
  BOOL CreateEx(DWORD ex_style, LPCSTR class_name, LPCSTR window_name, DWORD style,
                const RECT& rect, CWnd* parent, UINT id, LPVOID param = nullptr);
  virtual BOOL Create(LPCSTR class_name, LPCSTR window_name, DWORD style, const RECT& rect,
                      CWnd* parent, UINT id, LPVOID param = nullptr);
  virtual BOOL DestroyWindow();

  BOOL Attach(HWND window);
  HWND Detach();
  // Routes an existing window's messages through this object.
  BOOL SubclassWindow(HWND window);
  BOOL SubclassDlgItem(UINT id, CWnd* parent);
  HWND UnsubclassWindow();

  // Runs DoDataExchange (FALSE: members to controls); FALSE without a window.
  BOOL UpdateData(BOOL save_and_validate = TRUE);
  // The window's DDX_ calls; the default exchanges nothing.
  virtual void DoDataExchange(CDataExchange* exchange);

  HWND GetSafeHwnd() const { return m_hWnd; }
  operator HWND() const { return m_hWnd; }  // NOLINT(google-explicit-constructor)

  // Window state.
  BOOL ShowWindow(int command) { return ::ShowWindow(m_hWnd, command); }
  BOOL IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
  BOOL EnableWindow(BOOL enable = TRUE) { return ::EnableWindow(m_hWnd, enable); }
  BOOL IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
  void MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE) {
    ::MoveWindow(m_hWnd, x, y, width, height, repaint);
  }
  void MoveWindow(LPCRECT rect, BOOL repaint = TRUE) {
    MoveWindow(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, repaint);
  }
  BOOL SetWindowPos(const CWnd* insert_after, int x, int y, int width, int height, UINT flags) {
    return ::SetWindowPos(m_hWnd, insert_after == nullptr ? nullptr : insert_after->m_hWnd, x, y,
                          width, height, flags);
  }
  void GetClientRect(LPRECT rect) const { ::GetClientRect(m_hWnd, rect); }
  void GetWindowRect(LPRECT rect) const { ::GetWindowRect(m_hWnd, rect); }
  void ClientToScreen(POINT* point) const { ::ClientToScreen(m_hWnd, point); }
  void ClientToScreen(LPRECT rect) const;
  void ScreenToClient(POINT* point) const { ::ScreenToClient(m_hWnd, point); }
  void ScreenToClient(LPRECT rect) const;
  DWORD GetStyle() const { return static_cast<DWORD>(::GetWindowLongPtr(m_hWnd, GWL_STYLE)); }
  DWORD GetExStyle() const { return static_cast<DWORD>(::GetWindowLongPtr(m_hWnd, GWL_EXSTYLE)); }
  BOOL ModifyStyle(DWORD remove, DWORD add, UINT flags = 0);
  BOOL ModifyStyleEx(DWORD remove, DWORD add, UINT flags = 0);
  CWnd* GetParent() const { return FromHandle(::GetParent(m_hWnd)); }
  CWnd* GetDlgItem(int id) const { return FromHandle(::GetDlgItem(m_hWnd, id)); }
  int GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
  int SetDlgCtrlID(int id) { return static_cast<int>(::SetWindowLongPtr(m_hWnd, GWLP_ID, id)); }
  CWnd* SetFocus() { return FromHandle(::SetFocus(m_hWnd)); }
  CWnd* SetCapture() { return FromHandle(::SetCapture(m_hWnd)); }
  CWnd* SetActiveWindow() { return FromHandle(::SetActiveWindow(m_hWnd)); }

  // Painting.
  void Invalidate(BOOL erase = TRUE) { ::InvalidateRect(m_hWnd, nullptr, erase); }
  void InvalidateRect(LPCRECT rect, BOOL erase = TRUE) { ::InvalidateRect(m_hWnd, rect, erase); }
  void ValidateRect(LPCRECT rect) { ::ValidateRect(m_hWnd, rect); }
  void UpdateWindow() { ::UpdateWindow(m_hWnd); }
  BOOL RedrawWindow(LPCRECT rect = nullptr, HRGN region = nullptr,
                    UINT flags = RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE) {
    return ::RedrawWindow(m_hWnd, rect, region, flags);
  }
  // The window's own device context as a temporary wrapper; ReleaseDC is a formality.
  CDC* GetDC() { return CDC::FromHandle(::GetDC(m_hWnd)); }
  int ReleaseDC(CDC* dc) { return dc == nullptr ? 0 : ::ReleaseDC(m_hWnd, dc->m_hDC); }

  // Text.
  void SetWindowText(LPCSTR text) { ::SetWindowTextA(m_hWnd, text); }
  void SetWindowText(LPCWSTR text) { ::SetWindowTextW(m_hWnd, text); }
  int GetWindowText(LPSTR buffer, int size) const { return ::GetWindowTextA(m_hWnd, buffer, size); }
  int GetWindowText(LPWSTR buffer, int size) const {
    return ::GetWindowTextW(m_hWnd, buffer, size);
  }
  void GetWindowText(std::string& text) const;
  void GetWindowText(std::u16string& text) const;
  int GetWindowTextLength() const { return ::GetWindowTextLengthA(m_hWnd); }

  // Fonts (WM_SETFONT / WM_GETFONT).
  void SetFont(CFont* font, BOOL redraw = TRUE);
  CFont* GetFont() const;

  // Messages and timers.
  LRESULT SendMessage(UINT message, WPARAM wparam = 0, LPARAM lparam = 0) const {
    return ::SendMessage(m_hWnd, message, wparam, lparam);
  }
  BOOL PostMessage(UINT message, WPARAM wparam = 0, LPARAM lparam = 0) const {
    return ::PostMessage(m_hWnd, message, wparam, lparam);
  }
  BOOL SendNotifyMessage(UINT message, WPARAM wparam, LPARAM lparam) const {
    return ::SendNotifyMessage(m_hWnd, message, wparam, lparam);
  }
  UINT_PTR SetTimer(UINT_PTR id, UINT milliseconds, TIMERPROC callback = nullptr) {
    return ::SetTimer(m_hWnd, id, milliseconds, callback);
  }
  BOOL KillTimer(UINT_PTR id) { return ::KillTimer(m_hWnd, id); }

  // The message path. WindowProc runs OnWndMsg and falls back to DefWindowProc.
  virtual LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam);
  virtual BOOL OnWndMsg(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result);
  virtual BOOL OnCommand(WPARAM wparam, LPARAM lparam);
  virtual BOOL OnNotify(WPARAM wparam, LPARAM lparam, LRESULT* result);
  // A notification from this control to its parent, offered here first; TRUE consumes it.
  virtual BOOL OnChildNotify(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result);
  virtual LRESULT DefWindowProc(UINT message, WPARAM wparam, LPARAM lparam);
  virtual BOOL PreCreateWindow(CREATESTRUCT& create);
  // Called when the object is attached to its window during creation or by SubclassWindow.
  virtual void PreSubclassWindow() {}
  // Called after the window's last message; the object is detached by then.
  virtual void PostNcDestroy() {}
  virtual BOOL PreTranslateMessage(MSG* message);
  // Offers a message about to be dispatched to PreTranslateMessage of the objects of its window
  // and that window's parents up to `stop`; TRUE when one of them consumed it (a message loop
  // then skips TranslateMessage and DispatchMessage).
  static BOOL WalkPreTranslateTree(HWND stop, MSG* message);

  HWND m_hWnd = nullptr;

 protected:
  // Runs DefWindowProc on the message being handled.
  LRESULT Default();
  BOOL ReflectChildNotify(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result);

  static const AFX_MSGMAP* GetThisMessageMap();
  virtual const AFX_MSGMAP* GetMessageMap() const;

  // Default handlers: each runs Default().
  int OnCreate(LPCREATESTRUCT create);
  void OnDestroy();
  void OnNcDestroy();
  void OnPaint();
  BOOL OnEraseBkgnd(CDC* dc);
  void OnSize(UINT type, int width, int height);
  void OnMove(int x, int y);
  void OnTimer(UINT_PTR id);
  void OnMouseMove(UINT flags, CPoint point);
  void OnLButtonDown(UINT flags, CPoint point);
  void OnLButtonUp(UINT flags, CPoint point);
  void OnLButtonDblClk(UINT flags, CPoint point);
  void OnRButtonDown(UINT flags, CPoint point);
  void OnRButtonUp(UINT flags, CPoint point);
  void OnRButtonDblClk(UINT flags, CPoint point);
  void OnMButtonDown(UINT flags, CPoint point);
  void OnMButtonUp(UINT flags, CPoint point);
  BOOL OnMouseWheel(UINT flags, short delta, CPoint point);
  void OnMouseLeave();
  BOOL OnSetCursor(CWnd* window, UINT hit_test, UINT message);
  void OnKeyDown(UINT key, UINT repeat, UINT flags);
  void OnKeyUp(UINT key, UINT repeat, UINT flags);
  void OnChar(UINT character, UINT repeat, UINT flags);
  void OnSetFocus(CWnd* old_focus);
  void OnKillFocus(CWnd* new_focus);
  void OnShowWindow(BOOL show, UINT status);
  void OnHScroll(UINT code, UINT position, CScrollBar* scroll_bar);
  void OnVScroll(UINT code, UINT position, CScrollBar* scroll_bar);
  void OnDrawItem(int id, LPDRAWITEMSTRUCT draw);
  void OnCaptureChanged(CWnd* window);
  void OnCancelMode();
  void OnSysColorChange();
  UINT OnGetDlgCode();
  void OnClose();
  void OnEnable(BOOL enable);
  void OnContextMenu(CWnd* window, CPoint point);
  void OnActivate(UINT state, CWnd* other, BOOL minimized);

  WNDPROC m_pfnSuper = nullptr;  // the window class's procedure when subclassed

 private:
  friend LRESULT AfxWndProc(HWND, UINT, WPARAM, LPARAM);
  friend void AfxAttachDuringCreate(HWND, void*);
  // Detaches the object from its ended window and runs PostNcDestroy.
  void FinishNcDestroy();
  bool temporary_ = false;
};

// The procedure of every window with an attached object.
LRESULT AfxWndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// Registers (once per process for each combination) a window class with the given class
// style, cursor, background brush and icon for windows made through CWnd, and returns its
// generated name ("Afx:..."), valid for the life of the process; nullptr when the class
// cannot be registered.
LPCSTR AfxRegisterWndClass(UINT class_style, HCURSOR cursor = nullptr, HBRUSH background = nullptr,
                           HICON icon = nullptr);

// Device contexts bound to a window's painting.
class CPaintDC : public CDC {
 public:
  explicit CPaintDC(CWnd* window);
  ~CPaintDC() override;
  PAINTSTRUCT m_ps{};

 private:
  HWND window_;
};

class CClientDC : public CDC {
 public:
  explicit CClientDC(CWnd* window);
  ~CClientDC() override;

 private:
  HWND window_;
};
using CWindowDC = CClientDC;

// clang-format off
#define DECLARE_MESSAGE_MAP()                                   \
 protected:                                                     \
  static const AFX_MSGMAP* GetThisMessageMap();                 \
  const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                  \
  const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
  const AFX_MSGMAP* theClass::GetThisMessageMap() {                             \
    using ThisClass = theClass;                                                 \
    using TheBaseClass = baseClass;                                             \
    static const AFX_MSGMAP_ENTRY kEntries[] = {

#define END_MESSAGE_MAP()                                                       \
      {0, 0, 0, 0, nullptr}};                                                   \
    static const AFX_MSGMAP kMap = {&TheBaseClass::GetThisMessageMap, &kEntries[0]}; \
    return &kMap;                                                               \
  }

#define AFX_ENTRY(message, code, first, last, body)                            \
  {message, code, first, last,                                                  \
   [](CWnd* afx_self, WPARAM wParam, LPARAM lParam, BOOL* afx_handled) -> LRESULT { \
     [[maybe_unused]] ThisClass* self = static_cast<ThisClass*>(afx_self);     \
     (void)wParam; (void)lParam; (void)afx_handled;                             \
     body                                                                       \
   }},

#define AFX_POINT_LPARAM CPoint(static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam)))

#define ON_WM_CREATE() AFX_ENTRY(WM_CREATE, 0, 0, 0, return self->OnCreate(reinterpret_cast<LPCREATESTRUCT>(lParam));)
#define ON_WM_DESTROY() AFX_ENTRY(WM_DESTROY, 0, 0, 0, self->OnDestroy(); return 0;)
#define ON_WM_NCDESTROY() AFX_ENTRY(WM_NCDESTROY, 0, 0, 0, self->OnNcDestroy(); return 0;)
#define ON_WM_PAINT() AFX_ENTRY(WM_PAINT, 0, 0, 0, self->OnPaint(); return 0;)
#define ON_WM_ERASEBKGND() AFX_ENTRY(WM_ERASEBKGND, 0, 0, 0, return self->OnEraseBkgnd(CDC::FromHandle(reinterpret_cast<HDC>(wParam)));)
#define ON_WM_SIZE() AFX_ENTRY(WM_SIZE, 0, 0, 0, self->OnSize(static_cast<UINT>(wParam), static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam))); return 0;)
#define ON_WM_MOVE() AFX_ENTRY(WM_MOVE, 0, 0, 0, self->OnMove(static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam))); return 0;)
#define ON_WM_TIMER() AFX_ENTRY(WM_TIMER, 0, 0, 0, self->OnTimer(static_cast<UINT_PTR>(wParam)); return 0;)
#define ON_WM_MOUSEMOVE() AFX_ENTRY(WM_MOUSEMOVE, 0, 0, 0, self->OnMouseMove(static_cast<UINT>(wParam), AFX_POINT_LPARAM); return 0;)
#define ON_WM_LBUTTONDOWN() AFX_ENTRY(WM_LBUTTONDOWN, 0, 0, 0, self->OnLButtonDown(static_cast<UINT>(wParam), AFX_POINT_LPARAM); return 0;)
#define ON_WM_LBUTTONUP() AFX_ENTRY(WM_LBUTTONUP, 0, 0, 0, self->OnLButtonUp(static_cast<UINT>(wParam), AFX_POINT_LPARAM); return 0;)
#define ON_WM_LBUTTONDBLCLK() AFX_ENTRY(WM_LBUTTONDBLCLK, 0, 0, 0, self->OnLButtonDblClk(static_cast<UINT>(wParam), AFX_POINT_LPARAM); return 0;)
#define ON_WM_RBUTTONDOWN() AFX_ENTRY(WM_RBUTTONDOWN, 0, 0, 0, self->OnRButtonDown(static_cast<UINT>(wParam), AFX_POINT_LPARAM); return 0;)
#define ON_WM_RBUTTONUP() AFX_ENTRY(WM_RBUTTONUP, 0, 0, 0, self->OnRButtonUp(static_cast<UINT>(wParam), AFX_POINT_LPARAM); return 0;)
#define ON_WM_RBUTTONDBLCLK() AFX_ENTRY(WM_RBUTTONDBLCLK, 0, 0, 0, self->OnRButtonDblClk(static_cast<UINT>(wParam), AFX_POINT_LPARAM); return 0;)
#define ON_WM_MBUTTONDOWN() AFX_ENTRY(WM_MBUTTONDOWN, 0, 0, 0, self->OnMButtonDown(static_cast<UINT>(wParam), AFX_POINT_LPARAM); return 0;)
#define ON_WM_MBUTTONUP() AFX_ENTRY(WM_MBUTTONUP, 0, 0, 0, self->OnMButtonUp(static_cast<UINT>(wParam), AFX_POINT_LPARAM); return 0;)
#define ON_WM_MOUSEWHEEL() AFX_ENTRY(WM_MOUSEWHEEL, 0, 0, 0, return self->OnMouseWheel(LOWORD(wParam), static_cast<short>(HIWORD(wParam)), AFX_POINT_LPARAM);)
#define ON_WM_MOUSEHOVER() AFX_ENTRY(WM_MOUSEHOVER, 0, 0, 0, self->OnMouseHover(static_cast<UINT>(wParam), AFX_POINT_LPARAM); return 0;)
#define ON_WM_MOUSELEAVE() AFX_ENTRY(WM_MOUSELEAVE, 0, 0, 0, self->OnMouseLeave(); return 0;)
#define ON_WM_SETCURSOR() AFX_ENTRY(WM_SETCURSOR, 0, 0, 0, return self->OnSetCursor(CWnd::FromHandle(reinterpret_cast<HWND>(wParam)), LOWORD(lParam), HIWORD(lParam));)
#define ON_WM_KEYDOWN() AFX_ENTRY(WM_KEYDOWN, 0, 0, 0, self->OnKeyDown(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam)); return 0;)
#define ON_WM_KEYUP() AFX_ENTRY(WM_KEYUP, 0, 0, 0, self->OnKeyUp(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam)); return 0;)
#define ON_WM_CHAR() AFX_ENTRY(WM_CHAR, 0, 0, 0, self->OnChar(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam)); return 0;)
#define ON_WM_SETFOCUS() AFX_ENTRY(WM_SETFOCUS, 0, 0, 0, self->OnSetFocus(CWnd::FromHandle(reinterpret_cast<HWND>(wParam))); return 0;)
#define ON_WM_KILLFOCUS() AFX_ENTRY(WM_KILLFOCUS, 0, 0, 0, self->OnKillFocus(CWnd::FromHandle(reinterpret_cast<HWND>(wParam))); return 0;)
#define ON_WM_SHOWWINDOW() AFX_ENTRY(WM_SHOWWINDOW, 0, 0, 0, self->OnShowWindow(static_cast<BOOL>(wParam), static_cast<UINT>(lParam)); return 0;)
#define ON_WM_HSCROLL() AFX_ENTRY(WM_HSCROLL, 0, 0, 0, self->OnHScroll(LOWORD(wParam), HIWORD(wParam), CWnd::FromHandle(reinterpret_cast<HWND>(lParam))); return 0;)
#define ON_WM_VSCROLL() AFX_ENTRY(WM_VSCROLL, 0, 0, 0, self->OnVScroll(LOWORD(wParam), HIWORD(wParam), CWnd::FromHandle(reinterpret_cast<HWND>(lParam))); return 0;)
#define ON_WM_DRAWITEM() AFX_ENTRY(WM_DRAWITEM, 0, 0, 0, self->OnDrawItem(static_cast<int>(wParam), reinterpret_cast<LPDRAWITEMSTRUCT>(lParam)); return TRUE;)
#define ON_WM_CAPTURECHANGED() AFX_ENTRY(WM_CAPTURECHANGED, 0, 0, 0, self->OnCaptureChanged(CWnd::FromHandle(reinterpret_cast<HWND>(lParam))); return 0;)
#define ON_WM_CANCELMODE() AFX_ENTRY(WM_CANCELMODE, 0, 0, 0, self->OnCancelMode(); return 0;)
#define ON_WM_SYSCOLORCHANGE() AFX_ENTRY(WM_SYSCOLORCHANGE, 0, 0, 0, self->OnSysColorChange(); return 0;)
#define ON_WM_GETDLGCODE() AFX_ENTRY(WM_GETDLGCODE, 0, 0, 0, return self->OnGetDlgCode();)
#define ON_WM_CLOSE() AFX_ENTRY(WM_CLOSE, 0, 0, 0, self->OnClose(); return 0;)
#define ON_WM_ENABLE() AFX_ENTRY(WM_ENABLE, 0, 0, 0, self->OnEnable(static_cast<BOOL>(wParam)); return 0;)
#define ON_WM_CONTEXTMENU() AFX_ENTRY(WM_CONTEXTMENU, 0, 0, 0, self->OnContextMenu(CWnd::FromHandle(reinterpret_cast<HWND>(wParam)), AFX_POINT_LPARAM); return 0;)
#define ON_WM_ACTIVATE() AFX_ENTRY(WM_ACTIVATE, 0, 0, 0, self->OnActivate(LOWORD(wParam), CWnd::FromHandle(reinterpret_cast<HWND>(lParam)), HIWORD(wParam)); return 0;)

// LRESULT handler(WPARAM, LPARAM)
#define ON_MESSAGE(message, memberFxn) AFX_ENTRY(message, 0, 0, 0, return (self->*(memberFxn))(wParam, lParam);)
// void handler()
#define ON_COMMAND(id, memberFxn) AFX_ENTRY(WM_COMMAND, 0, id, id, (self->*(memberFxn))(); return 0;)
#define ON_CONTROL(code, id, memberFxn) AFX_ENTRY(WM_COMMAND, code, id, id, (self->*(memberFxn))(); return 0;)
#define ON_BN_CLICKED(id, memberFxn) ON_CONTROL(BN_CLICKED, id, memberFxn)
#define ON_BN_DOUBLECLICKED(id, memberFxn) ON_CONTROL(BN_DOUBLECLICKED, id, memberFxn)
#define ON_EN_CHANGE(id, memberFxn) ON_CONTROL(EN_CHANGE, id, memberFxn)
// void handler(UINT id)
#define ON_COMMAND_RANGE(first, last, memberFxn) AFX_ENTRY(WM_COMMAND, 0, first, last, (self->*(memberFxn))(LOWORD(wParam)); return 0;)
// void handler(NMHDR*, LRESULT*)
#define ON_NOTIFY(code, id, memberFxn) AFX_ENTRY(WM_NOTIFY, static_cast<UINT>(code), id, id, { LRESULT afx_result = 0; (self->*(memberFxn))(reinterpret_cast<NMHDR*>(lParam), &afx_result); return afx_result; })
// Reflected to the control itself: void handler() / BOOL handler() (FALSE: the parent also gets it)
#define ON_CONTROL_REFLECT(code, memberFxn) AFX_ENTRY(WM_REFLECT_BASE + WM_COMMAND, code, 0, 0, (self->*(memberFxn))(); return 0;)
#define ON_CONTROL_REFLECT_EX(code, memberFxn) AFX_ENTRY(WM_REFLECT_BASE + WM_COMMAND, code, 0, 0, *afx_handled = (self->*(memberFxn))(); return 0;)
#define ON_NOTIFY_REFLECT(code, memberFxn) AFX_ENTRY(WM_REFLECT_BASE + WM_NOTIFY, static_cast<UINT>(code), 0, 0, { LRESULT afx_result = 0; (self->*(memberFxn))(reinterpret_cast<NMHDR*>(lParam), &afx_result); return afx_result; })
// clang-format on

// Button notification codes (WM_COMMAND high word), edit notification codes.
inline constexpr UINT BN_CLICKED = 0;
inline constexpr UINT BN_DOUBLECLICKED = 5;
inline constexpr UINT EN_SETFOCUS = 0x0100;
inline constexpr UINT EN_KILLFOCUS = 0x0200;
inline constexpr UINT EN_CHANGE = 0x0300;
inline constexpr UINT EN_UPDATE = 0x0400;

#pragma GCC visibility pop
