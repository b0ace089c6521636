/*
 * Ties C++ objects to window handles and carries each window's messages to its object's handlers.
 * During creation a hook attaches the object and installs AfxWndProc, which looks the object up by
 * handle and calls WindowProc. From there OnWndMsg searches the message maps and offers some
 * notifications to the sending child, and what remains goes to the window's earlier procedure or
 * the system default. Two process-wide tables hold the pairs, one for attached objects and one for
 * temporary wrappers, while a per-thread stack remembers the messages in progress. WM_NCDESTROY
 * ends the link: default processing must finish first, then the object is detached, and
 * PostNcDestroy runs last.
 */
#include "platform/window/cwnd.h"

#include <cstdio>
#include "platform/window/afx_menu.h"

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "platform/gdi/resources.h"
#include "platform/window/internal/window_manager.h"

namespace {

// Which object belongs to which window. Process-wide because windows are; each entry is
// touched only on its window's thread apart from look-ups.
struct Handles {
  // Not recursive, so no function may call Attach, Detach, ForgetTemporary or a FromHandle look-up
  // while holding it. Handlers run without it.
  std::mutex mutex;
  // Holds plain pointers and owns nothing; an object must leave this table before it dies, which
  // the CWnd destructor sees to.
  std::map<HWND, CWnd*> permanent;                  // guarded by mutex
  // Owns its wrappers; ForgetTemporary frees them, after which pointers obtained earlier from
  // FromHandle are dangling.
  std::map<HWND, std::unique_ptr<CWnd>> temporary;  // guarded by mutex
};

Handles& TheHandles() {
  static auto* handles = new Handles;  // used until the process ends
  return *handles;
}

// The message being handled on this thread, for Default().
struct CurrentMessage {
  HWND window;
  UINT message;
  WPARAM wparam;
  LPARAM lparam;
};
// A stack, because a handler can send another message and re-enter WindowProc on the same thread.
// The last element is the innermost message.
thread_local std::vector<CurrentMessage> t_messages;

constexpr char kPlainClass[] = "AfxWnd";

// Registers the class once, however many threads create their first window at the same time.
void EnsurePlainClass() {
  static std::once_flag once;
  std::call_once(once, [] {
    WNDCLASS window_class{};
    window_class.style = CS_DBLCLKS;
    // Only a starting point: AfxAttachDuringCreate replaces it with AfxWndProc in each new window
    // and keeps it as m_pfnSuper.
    window_class.lpfnWndProc = ::DefWindowProc;
    window_class.hCursor = LoadCursor(nullptr, IDC_ARROW);
    window_class.lpszClassName = kPlainClass;
    RegisterClass(&window_class);
  });
}

// Process-wide, like the window classes themselves: the names handed out so far.
std::mutex g_generated_classes_mutex;
// The caller must hold g_generated_classes_mutex, also while using the returned reference.
std::set<std::string>& GeneratedClassesLocked() {
  static std::set<std::string> names;
  return names;
}

// Removes and frees the temporary wrapper of a window, if there is one. The local pointer is
// declared before the lock, so the wrapper is destroyed only after the mutex has been released.
void ForgetTemporary(HWND window) {
  std::unique_ptr<CWnd> gone;
  Handles& handles = TheHandles();
  std::lock_guard lock(handles.mutex);
  auto found = handles.temporary.find(window);
  if (found != handles.temporary.end()) {
    gone = std::move(found->second);
    gone->m_hWnd = nullptr;  // a temporary never destroys its window
    handles.temporary.erase(found);
  }
}

// Searches the class's own table first and then each base table; the first match wins, so a
// derived entry hides a base one. With match_ids the code must be equal and the id must lie in the
// inclusive range: an entry for ids 100 to 110 takes 110 but not 111. Without it only the message
// counts, except for reflected commands and notifications, whose codes are compared too. Returns
// nullptr when nothing matches.
const AFX_MSGMAP_ENTRY* FindEntry(const AFX_MSGMAP* map, UINT message, UINT code, UINT id,
                                  bool match_ids) {
  for (; map != nullptr; map = map->pfnGetBaseMap != nullptr ? map->pfnGetBaseMap() : nullptr) {
    for (const AFX_MSGMAP_ENTRY* entry = map->lpEntries; entry->pfn != nullptr; ++entry) {
      if (entry->nMessage != message) continue;
      if (match_ids && (entry->nCode != code || id < entry->nID || id > entry->nLastID)) continue;
      // Reflected entries carry zero ids, since the control itself is the target, but one control
      // may have several entries that differ only in their code.
      if (!match_ids &&
          (message == WM_REFLECT_BASE + WM_COMMAND || message == WM_REFLECT_BASE + WM_NOTIFY) &&
          entry->nCode != code) {
        continue;
      }
      return entry;
    }
    if (map->pfnGetBaseMap == nullptr) break;
  }
  return nullptr;
}

}  // namespace

namespace platform::internal {
// Drops only a temporary wrapper; an attached object stays in the permanent table until Detach.
void ForgetWindowObject(HWND window) { ForgetTemporary(window); }
}  // namespace platform::internal

// Looks only at attached objects, so the walk creates no temporary wrappers. The stop window is
// itself offered the message, because the test comes after the offer; with a null stop the walk
// goes on until a window has no parent.
BOOL CWnd::WalkPreTranslateTree(HWND stop, MSG* message) {
  if (message == nullptr) return FALSE;
  for (HWND window = message->hwnd; window != nullptr; window = ::GetParent(window)) {
    if (CWnd* object = FromHandlePermanent(window)) {
      if (object->PreTranslateMessage(message)) return TRUE;
    }
    if (window == stop) break;
  }
  return FALSE;
}

// Runs as the creation hook set by CreateEx, with the CWnd as context. The object is attached
// before the procedure is swapped, so the first message reaching AfxWndProc already finds it.
void AfxAttachDuringCreate(HWND window, void* context) {
  auto* object = static_cast<CWnd*>(context);
  object->Attach(window);
  object->PreSubclassWindow();
  auto previous = reinterpret_cast<WNDPROC>(
      SetWindowLongPtr(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc)));
  // Storing AfxWndProc here would make CWnd::DefWindowProc call back into AfxWndProc without end.
  if (previous != &AfxWndProc) object->m_pfnSuper = previous;
}

// Looks up the object anew for each message, so a window whose object has been detached falls back
// to the system default procedure.
LRESULT AfxWndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  CWnd* object = CWnd::FromHandlePermanent(window);
  if (object == nullptr) return ::DefWindowProc(window, message, wparam, lparam);
  const LRESULT result = object->WindowProc(message, wparam, lparam);
  if (message == WM_NCDESTROY) {
    // The object may be gone after PostNcDestroy; only the handle is used from here on.
    ForgetTemporary(window);
  }
  return result;
}

// Destroying the window here still sends its last messages through this object, but the derived
// part is already gone, so only CWnd's own virtual functions and empty map answer. A derived class
// that needs its handlers to run must destroy the window in its own destructor. The second test
// removes the table entry when the handle is still set, for example because the window had already
// ended.
CWnd::~CWnd() {
  if (m_hWnd != nullptr && !temporary_ && ::IsWindow(m_hWnd)) ::DestroyWindow(m_hWnd);
  if (m_hWnd != nullptr && !temporary_) Detach();
}

// The lock covers only the look-up; nothing keeps the returned object alive afterwards.
CWnd* CWnd::FromHandlePermanent(HWND window) {
  if (window == nullptr) return nullptr;
  Handles& handles = TheHandles();
  std::lock_guard lock(handles.mutex);
  auto found = handles.permanent.find(window);
  return found == handles.permanent.end() ? nullptr : found->second;
}

// Handles of ended windows get no wrapper. The permanent look-up comes before the lock because it
// takes the same mutex.
CWnd* CWnd::FromHandle(HWND window) {
  if (window == nullptr || !::IsWindow(window)) return nullptr;
  if (CWnd* permanent = FromHandlePermanent(window)) return permanent;
  Handles& handles = TheHandles();
  std::lock_guard lock(handles.mutex);
  // Indexing inserts an empty slot for a new handle, which is filled below; later calls for the
  // same window return the same wrapper.
  auto& slot = handles.temporary[window];
  if (slot == nullptr) {
    slot = std::make_unique<CWnd>();
    // Set directly rather than through Attach, which would enter the wrapper in the permanent
    // table.
    slot->m_hWnd = window;
    slot->temporary_ = true;
  }
  return slot.get();
}

CWnd* CWnd::GetFocus() { return FromHandle(::GetFocus()); }

CWnd* CWnd::GetCapture() { return FromHandle(::GetCapture()); }

// An override may change any field of the structure before the window is made, or return FALSE to
// stop the creation. The plain class is registered only when no class was named.
BOOL CWnd::PreCreateWindow(CREATESTRUCT& create) {
  if (create.lpszClass == nullptr) {
    EnsurePlainClass();
    create.lpszClass = kPlainClass;
  }
  return TRUE;
}

// An object holds one window at a time, so a second call fails while the first window is attached.
// The arguments go into a structure so that PreCreateWindow can edit them; creation then reads
// only the structure.
BOOL CWnd::CreateEx(DWORD ex_style, LPCSTR class_name, LPCSTR window_name, DWORD style, int x,
                    int y, int width, int height, HWND parent, HMENU id, LPVOID param) {
  if (m_hWnd != nullptr) return FALSE;
  CREATESTRUCT create{};
  create.dwExStyle = ex_style;
  create.lpszClass = class_name;
  create.lpszName = window_name;
  create.style = static_cast<LONG>(style);
  create.x = x;
  create.y = y;
  create.cx = width;
  create.cy = height;
  create.hwndParent = parent;
  create.hMenu = id;
  create.lpCreateParams = param;
  if (!PreCreateWindow(create)) return FALSE;
  // Set just before the call and cleared right after it, so that windows created later are not
  // attached to this object.
  platform::SetWindowCreationHook(&AfxAttachDuringCreate, this);
  HWND window =
      ::CreateWindowEx(create.dwExStyle, create.lpszClass, create.lpszName,
                       static_cast<DWORD>(create.style), create.x, create.y, create.cx, create.cy,
                       create.hwndParent, create.hMenu, create.hInstance, create.lpCreateParams);
  platform::SetWindowCreationHook(nullptr, nullptr);
  if (window == nullptr) {
    // The hook may have attached the object before creation failed; a handle that no longer names
    // a window is taken out of the table.
    if (m_hWnd != nullptr && !::IsWindow(m_hWnd)) Detach();
    return FALSE;
  }
  return TRUE;
}

// Turns the rectangle into position and size: {10, 20, 110, 70} becomes x 10, y 20, width 100,
// height 50. The id travels in the menu argument, where a child window's control id is expected.
BOOL CWnd::CreateEx(DWORD ex_style, LPCSTR class_name, LPCSTR window_name, DWORD style,
                    const RECT& rect, CWnd* parent, UINT id, LPVOID param) {
  return CreateEx(ex_style, class_name, window_name, style, rect.left, rect.top,
                  rect.right - rect.left, rect.bottom - rect.top,
                  parent == nullptr ? nullptr : parent->m_hWnd,
                  reinterpret_cast<HMENU>(static_cast<uintptr_t>(id)), param);
}

BOOL CWnd::Create(LPCSTR class_name, LPCSTR window_name, DWORD style, const RECT& rect,
                  CWnd* parent, UINT id, LPVOID param) {
  return CreateEx(0, class_name, window_name, style | WS_CHILD, rect, parent, id, param);
}

// The window's last messages are handled before this returns, so the object is normally detached
// by then, and an override of PostNcDestroy may even have deleted it.
BOOL CWnd::DestroyWindow() {
  if (m_hWnd == nullptr) return FALSE;
  return ::DestroyWindow(m_hWnd);
}

// Fails for a null handle or when this object already has a window. It does not look for another
// object on the same window but replaces that entry; SubclassWindow makes that check beforehand.
BOOL CWnd::Attach(HWND window) {
  if (window == nullptr || m_hWnd != nullptr) return FALSE;
  // Done before locking, because it takes the same mutex.
  ForgetTemporary(window);
  Handles& handles = TheHandles();
  std::lock_guard lock(handles.mutex);
  handles.permanent[window] = this;
  m_hWnd = window;
  return TRUE;
}

// Breaks the link without destroying the window or restoring its procedure; UnsubclassWindow does
// the latter first. Returns the former handle, or null if there was none.
HWND CWnd::Detach() {
  HWND window = std::exchange(m_hWnd, nullptr);
  if (window != nullptr) {
    Handles& handles = TheHandles();
    std::lock_guard lock(handles.mutex);
    auto found = handles.permanent.find(window);
    // Another object may have taken over the handle through Attach; its entry must stay.
    if (found != handles.permanent.end() && found->second == this) handles.permanent.erase(found);
  }
  return window;
}

// Refuses a window that already has an attached object. PreSubclassWindow runs while the old
// procedure is still installed, and the swap comes last so that AfxWndProc finds the object from
// its first message on.
BOOL CWnd::SubclassWindow(HWND window) {
  if (!::IsWindow(window) || FromHandlePermanent(window) != nullptr || !Attach(window)) {
    return FALSE;
  }
  PreSubclassWindow();
  auto previous = reinterpret_cast<WNDPROC>(
      SetWindowLongPtr(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc)));
  if (previous != &AfxWndProc) m_pfnSuper = previous;
  return TRUE;
}

// A missing control yields a null handle, which SubclassWindow rejects.
BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent) {
  if (parent == nullptr) return FALSE;
  return SubclassWindow(::GetDlgItem(parent->m_hWnd, static_cast<int>(id)));
}

// TRUE says only that there was a window to work on: DoDataExchange returns nothing, so its
// outcome is not reported here.
BOOL CWnd::UpdateData(BOOL save_and_validate) {
  if (m_hWnd == nullptr) return FALSE;
  CDataExchange exchange(this, save_and_validate);
  DoDataExchange(&exchange);
  return TRUE;
}

void CWnd::DoDataExchange(CDataExchange* /*exchange*/) {}

// The old procedure is put back before Detach, which clears m_hWnd. The window lives on and its
// handle goes to the caller.
HWND CWnd::UnsubclassWindow() {
  if (m_hWnd == nullptr) return nullptr;
  if (m_pfnSuper != nullptr) {
    SetWindowLongPtr(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
    m_pfnSuper = nullptr;
  }
  return Detach();
}

// Converts two opposite corners. With the client area's origin at screen position (100, 50), {10,
// 10, 30, 20} becomes {110, 60, 130, 70}. The rectangle must not be null.
void CWnd::ClientToScreen(LPRECT rect) const {
  POINT corners[2] = {{rect->left, rect->top}, {rect->right, rect->bottom}};
  ::ClientToScreen(m_hWnd, &corners[0]);
  ::ClientToScreen(m_hWnd, &corners[1]);
  *rect = {corners[0].x, corners[0].y, corners[1].x, corners[1].y};
}

// The inverse of the conversion above, again corner by corner and in place.
void CWnd::ScreenToClient(LPRECT rect) const {
  POINT corners[2] = {{rect->left, rect->top}, {rect->right, rect->bottom}};
  ::ScreenToClient(m_hWnd, &corners[0]);
  ::ScreenToClient(m_hWnd, &corners[1]);
  *rect = {corners[0].x, corners[0].y, corners[1].x, corners[1].y};
}

// Removes bits first and adds afterwards, so a bit named in both ends up set: style 6 with remove
// 2 and add 1 gives 5. FALSE means that the style already had the wanted value and nothing was
// done.
BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT flags) {
  const DWORD style = GetStyle();
  const DWORD changed = (style & ~remove) | add;
  if (changed == style) return FALSE;
  ::SetWindowLongPtr(m_hWnd, GWL_STYLE, static_cast<LONG_PTR>(changed));
  // The caller's flags, such as SWP_FRAMECHANGED, are joined with ones that keep size, position
  // and order, so the zero coordinates have no effect.
  if (flags != 0) {
    ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                   SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | flags);
  }
  return TRUE;
}

// Works like ModifyStyle, on the extended style bits.
BOOL CWnd::ModifyStyleEx(DWORD remove, DWORD add, UINT flags) {
  const DWORD style = GetExStyle();
  const DWORD changed = (style & ~remove) | add;
  if (changed == style) return FALSE;
  ::SetWindowLongPtr(m_hWnd, GWL_EXSTYLE, static_cast<LONG_PTR>(changed));
  if (flags != 0) {
    ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                   SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | flags);
  }
  return TRUE;
}

// The buffer has one extra character for the terminator, which the final resize cuts off: for
// "abc" the length is 3, the buffer 4 and the result 3. The copied count decides the final size,
// so a failure gives an empty string.
void CWnd::GetWindowText(std::string& text) const {
  const int length = ::GetWindowTextLengthA(m_hWnd);
  text.assign(static_cast<size_t>(std::max(length, 0)) + 1, '\0');
  const int copied = ::GetWindowTextA(m_hWnd, text.data(), static_cast<int>(text.size()));
  text.resize(static_cast<size_t>(std::max(copied, 0)));
}

// The same steps, counted in UTF-16 units.
void CWnd::GetWindowText(std::u16string& text) const {
  const int length = ::GetWindowTextLengthW(m_hWnd);
  text.assign(static_cast<size_t>(std::max(length, 0)) + 1, u'\0');
  const int copied = ::GetWindowTextW(m_hWnd, text.data(), static_cast<int>(text.size()));
  text.resize(static_cast<size_t>(std::max(copied, 0)));
}

void CWnd::SetFont(CFont* font, BOOL redraw) {
  ::SendMessage(m_hWnd, WM_SETFONT,
                reinterpret_cast<WPARAM>(font == nullptr ? nullptr : font->m_hObject), redraw);
}

CFont* CWnd::GetFont() const {
  return CFont::FromHandle(reinterpret_cast<HFONT>(::SendMessage(m_hWnd, WM_GETFONT, 0, 0)));
}

// Records the message for Default(), tries the handlers and falls back to DefWindowProc. The pop
// touches only thread data, because a WM_NCDESTROY handler may already have deleted the object.
LRESULT CWnd::WindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  t_messages.push_back({m_hWnd, message, wparam, lparam});
  // Copied now, since m_hWnd may be cleared, or the object gone, once the handlers have run.
  HWND window = m_hWnd;
  LRESULT result = 0;
  if (!OnWndMsg(message, wparam, lparam, &result)) result = DefWindowProc(message, wparam, lparam);
  t_messages.pop_back();
  // Without an OnNcDestroy handler (which may have deleted this object), finish here. Only
  // the address is compared: it is still attached exactly when no handler detached it.
  if (message == WM_NCDESTROY && window != nullptr && FromHandlePermanent(window) == this) {
    FinishNcDestroy();
  }
  return result;
}

// Returns FALSE when the message should still get default processing. WM_COMMAND and WM_NOTIFY
// have their own routes; others try the map first, then menu objects for owner-drawn items, and
// then the child that sent the notification.
BOOL CWnd::OnWndMsg(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result) {
  if (message == WM_COMMAND) {
    if (!OnCommand(wparam, lparam)) return FALSE;
    *result = 0;
    return TRUE;
  }
  if (message == WM_NOTIFY) return OnNotify(wparam, lparam, result);
  if (const AFX_MSGMAP_ENTRY* entry = FindEntry(GetMessageMap(), message, 0, 0, false)) {
    BOOL handled = TRUE;
    const LRESULT value = entry->pfn(this, wparam, lparam, &handled);
    // A handler that clears the flag lets the message go on to the steps below.
    if (handled) {
      *result = value;
      return TRUE;
    }
  }
  // Owner-drawn menu items go to the menu's object: the tracked menu for measuring (the
  // request does not name its menu), the menu named by the drawing request for drawing.
  if (message == WM_MEASUREITEM && lparam != 0 &&
      reinterpret_cast<LPMEASUREITEMSTRUCT>(lparam)->CtlType == ODT_MENU) {
    if (CMenu* menu = CMenu::FromHandlePermanent(platform::TrackingMenu())) {
      menu->MeasureItem(reinterpret_cast<LPMEASUREITEMSTRUCT>(lparam));
      *result = TRUE;
      return TRUE;
    }
    return FALSE;
  }
  if (message == WM_DRAWITEM && lparam != 0 &&
      reinterpret_cast<LPDRAWITEMSTRUCT>(lparam)->CtlType == ODT_MENU) {
    auto* draw = reinterpret_cast<LPDRAWITEMSTRUCT>(lparam);
    // For menu items hwndItem holds a menu handle, so this case must be settled before the code
    // below treats that field as a child window.
    if (CMenu* menu = CMenu::FromHandlePermanent(reinterpret_cast<HMENU>(draw->hwndItem))) {
      menu->DrawItem(draw);
      *result = TRUE;
      return TRUE;
    }
    return FALSE;
  }
  // Notifications without a handler here are offered to the child that sent them.
  HWND child = nullptr;
  if (message == WM_DRAWITEM && lparam != 0) {
    child = reinterpret_cast<LPDRAWITEMSTRUCT>(lparam)->hwndItem;
  } else if ((message == WM_HSCROLL || message == WM_VSCROLL) && lparam != 0) {
    // A zero lparam means the window's own scroll bars, which have no child to ask.
    child = reinterpret_cast<HWND>(lparam);
  }
  if (child != nullptr) {
    if (CWnd* object = FromHandlePermanent(child)) {
      if (object->OnChildNotify(message, wparam, lparam, result)) return TRUE;
    }
  }
  return FALSE;
}

// The low word of wparam is the id and the high word the code: 0x03000005 is EN_CHANGE from
// control 5. A sending control is offered the command first, and if it consumes it the parent's
// map is not searched. Menu commands have a zero lparam and go straight to the map.
BOOL CWnd::OnCommand(WPARAM wparam, LPARAM lparam) {
  const UINT id = LOWORD(wparam);
  const UINT code = HIWORD(wparam);
  if (lparam != 0) {
    if (CWnd* child = FromHandlePermanent(reinterpret_cast<HWND>(lparam))) {
      if (child->OnChildNotify(WM_COMMAND, wparam, lparam, nullptr)) return TRUE;
    }
  }
  if (const AFX_MSGMAP_ENTRY* entry = FindEntry(GetMessageMap(), WM_COMMAND, code, id, true)) {
    BOOL handled = TRUE;
    // The handler's value is dropped; OnWndMsg answers 0 for a handled command.
    entry->pfn(this, wparam, lparam, &handled);
    return handled;
  }
  return FALSE;
}

// Same order as OnCommand, but code and id come from the NMHDR and the handler's value is passed
// back as the result.
BOOL CWnd::OnNotify(WPARAM wparam, LPARAM lparam, LRESULT* result) {
  (void)wparam;
  const auto* header = reinterpret_cast<const NMHDR*>(lparam);
  if (header == nullptr) return FALSE;
  if (CWnd* child = FromHandlePermanent(header->hwndFrom)) {
    if (child->OnChildNotify(WM_NOTIFY, wparam, lparam, result)) return TRUE;
  }
  if (const AFX_MSGMAP_ENTRY* entry = FindEntry(GetMessageMap(), WM_NOTIFY, header->code,
                                                static_cast<UINT>(header->idFrom), true)) {
    BOOL handled = TRUE;
    const LRESULT value = entry->pfn(this, wparam, lparam, &handled);
    if (handled && result != nullptr) *result = value;
    return handled;
  }
  return FALSE;
}

BOOL CWnd::OnChildNotify(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result) {
  return ReflectChildNotify(message, wparam, lparam, result);
}

// Searches the control's own map for the message shifted by WM_REFLECT_BASE: WM_COMMAND, 0x0111,
// is looked up as 0xBD11. An entry that clears the flag, as ON_CONTROL_REFLECT_EX can, makes this
// return FALSE, and the parent then gets its turn. The result pointer may be null, as it is for
// commands.
BOOL CWnd::ReflectChildNotify(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result) {
  UINT code = 0;
  if (message == WM_COMMAND) {
    code = HIWORD(wparam);
  } else if (message == WM_NOTIFY) {
    code = reinterpret_cast<const NMHDR*>(lparam)->code;
  }
  const AFX_MSGMAP_ENTRY* entry =
      FindEntry(GetMessageMap(), WM_REFLECT_BASE + message, code, 0, false);
  if (entry == nullptr) return FALSE;
  BOOL handled = TRUE;
  const LRESULT value = entry->pfn(this, wparam, lparam, &handled);
  if (handled && result != nullptr) *result = value;
  return handled;
}

// The earlier procedure carries a subclassed control's built-in behaviour; bypassing it would lose
// that.
LRESULT CWnd::DefWindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  if (m_pfnSuper != nullptr) return ::CallWindowProc(m_pfnSuper, m_hWnd, message, wparam, lparam);
  return ::DefWindowProc(m_hWnd, message, wparam, lparam);
}

BOOL CWnd::PreTranslateMessage(MSG* message) {
  (void)message;
  return FALSE;
}

// Works from the recorded message, not from the handler's arguments: calling a base OnSize with
// changed numbers still passes on the original ones. Called outside the handling of this object's
// message, it uses whatever message is innermost on the thread, or returns 0 if there is none.
LRESULT CWnd::Default() {
  if (t_messages.empty()) return 0;
  const CurrentMessage current = t_messages.back();
  return DefWindowProc(current.message, current.wparam, current.lparam);
}

// The root of the chain: its null base pointer ends FindEntry's search, and its table holds only
// the end marker.
const AFX_MSGMAP* CWnd::GetThisMessageMap() {
  static const AFX_MSGMAP_ENTRY kEntries[] = {{0, 0, 0, 0, nullptr}};
  static const AFX_MSGMAP kMap = {nullptr, &kEntries[0]};
  return &kMap;
}

const AFX_MSGMAP* CWnd::GetMessageMap() const { return GetThisMessageMap(); }

// This and the handlers below run only when a map entry or a derived handler calls them, because
// CWnd's own table is empty.
int CWnd::OnCreate(LPCREATESTRUCT) { return static_cast<int>(Default()); }
void CWnd::OnDestroy() { Default(); }
// Default processing comes first because FinishNcDestroy clears the handle and the earlier
// procedure it needs. The object may be deleted on return, so a derived handler must do its own
// clean-up before calling this.
void CWnd::OnNcDestroy() {
  Default();
  FinishNcDestroy();
}

void CWnd::FinishNcDestroy() {
  HWND window = m_hWnd;
  // Already detached, so PostNcDestroy is not run a second time.
  if (window == nullptr) return;
  if (m_pfnSuper != nullptr) {
    SetWindowLongPtr(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
    m_pfnSuper = nullptr;
  }
  Detach();
  // Must stay last: an override may delete the object.
  PostNcDestroy();
}
void CWnd::OnPaint() { Default(); }
BOOL CWnd::OnEraseBkgnd(CDC*) { return static_cast<BOOL>(Default()); }
void CWnd::OnSize(UINT, int, int) { Default(); }
void CWnd::OnMove(int, int) { Default(); }
void CWnd::OnTimer(UINT_PTR) { Default(); }
void CWnd::OnMouseMove(UINT, CPoint) { Default(); }
void CWnd::OnLButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnLButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnLButtonDblClk(UINT, CPoint) { Default(); }
void CWnd::OnRButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnRButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnRButtonDblClk(UINT, CPoint) { Default(); }
void CWnd::OnMButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnMButtonUp(UINT, CPoint) { Default(); }
BOOL CWnd::OnMouseWheel(UINT, short, CPoint) { return static_cast<BOOL>(Default()); }
void CWnd::OnMouseLeave() { Default(); }
BOOL CWnd::OnSetCursor(CWnd*, UINT, UINT) { return static_cast<BOOL>(Default()); }
void CWnd::OnKeyDown(UINT, UINT, UINT) { Default(); }
void CWnd::OnKeyUp(UINT, UINT, UINT) { Default(); }
void CWnd::OnChar(UINT, UINT, UINT) { Default(); }
void CWnd::OnSetFocus(CWnd*) { Default(); }
void CWnd::OnKillFocus(CWnd*) { Default(); }
void CWnd::OnShowWindow(BOOL, UINT) { Default(); }
// A map entry for this message wins over the child offer in OnWndMsg, so the offer is made here
// instead. Temporary wrappers are skipped. The wparam is rebuilt from its parts: code 5 at
// position 300 gives 0x012C0005.
void CWnd::OnHScroll(UINT code, UINT position, CScrollBar* scroll_bar) {
  if (scroll_bar != nullptr && FromHandlePermanent(scroll_bar->m_hWnd) != nullptr) {
    LRESULT result = 0;
    if (scroll_bar->OnChildNotify(WM_HSCROLL,
                                  MAKELONG(static_cast<WORD>(code), static_cast<WORD>(position)),
                                  reinterpret_cast<LPARAM>(scroll_bar->m_hWnd), &result)) {
      return;
    }
  }
  Default();
}
// As OnHScroll, with the vertical message.
void CWnd::OnVScroll(UINT code, UINT position, CScrollBar* scroll_bar) {
  if (scroll_bar != nullptr && FromHandlePermanent(scroll_bar->m_hWnd) != nullptr) {
    LRESULT result = 0;
    if (scroll_bar->OnChildNotify(WM_VSCROLL,
                                  MAKELONG(static_cast<WORD>(code), static_cast<WORD>(position)),
                                  reinterpret_cast<LPARAM>(scroll_bar->m_hWnd), &result)) {
      return;
    }
  }
  Default();
}
// Offers the drawing to the control's object before default processing. The child receives a
// wparam of 0, so it must take the control id from the structure.
void CWnd::OnDrawItem(int, LPDRAWITEMSTRUCT draw) {
  if (draw != nullptr) {
    if (CWnd* child = FromHandlePermanent(draw->hwndItem)) {
      LRESULT result = 0;
      if (child->OnChildNotify(WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(draw), &result)) return;
    }
  }
  Default();
}
void CWnd::OnCaptureChanged(CWnd*) { Default(); }
void CWnd::OnCancelMode() { Default(); }
void CWnd::OnSysColorChange() { Default(); }
UINT CWnd::OnGetDlgCode() { return static_cast<UINT>(Default()); }
void CWnd::OnClose() { Default(); }
void CWnd::OnEnable(BOOL) { Default(); }
void CWnd::OnContextMenu(CWnd*, CPoint) { Default(); }
void CWnd::OnActivate(UINT, CWnd*, BOOL) { Default(); }

// Keeps the handle rather than the CWnd, so the destructor ends painting on the same window even
// if the object has been detached meanwhile.
CPaintDC::CPaintDC(CWnd* window) : window_(window == nullptr ? nullptr : window->m_hWnd) {
  Attach(::BeginPaint(window_, &m_ps));
}

CPaintDC::~CPaintDC() {
  ::EndPaint(window_, &m_ps);
  // EndPaint has already given the context back, so the base class must not keep it.
  Detach();
}

CClientDC::CClientDC(CWnd* window) : window_(window == nullptr ? nullptr : window->m_hWnd) {
  Attach(::GetDC(window_));
}

// Detach yields the handle for ReleaseDC and empties the wrapper in one step.
CClientDC::~CClientDC() { ::ReleaseDC(window_, Detach()); }

// Builds the name from the arguments, so equal arguments share one class: style 8 with no handles
// gives "Afx:8:0:0:0".
LPCSTR AfxRegisterWndClass(UINT class_style, HCURSOR cursor, HBRUSH background, HICON icon) {
  char name[96];
  std::snprintf(name, sizeof(name), "Afx:%x:%llx:%llx:%llx", class_style,
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(cursor)),
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(background)),
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(icon)));
  // Held through look-up and registration, so two threads cannot both register the same name.
  std::lock_guard lock(g_generated_classes_mutex);
  std::set<std::string>& names = GeneratedClassesLocked();
  auto found = names.find(name);
  // The pointer stays valid because set elements do not move and no name is ever erased.
  if (found != names.end()) return found->c_str();
  WNDCLASS window_class{};
  window_class.style = class_style;
  window_class.lpfnWndProc = ::DefWindowProc;
  window_class.hCursor = cursor;
  window_class.hbrBackground = background;
  window_class.hIcon = icon;
  window_class.lpszClassName = name;
  // A failed name is not recorded, so a later call tries again.
  if (RegisterClass(&window_class) == 0) return nullptr;
  return names.insert(name).first->c_str();
}
