#pragma once
// COleControl: the base of a scriptable control object. This part holds the control's
// script face and persistence: IDispatch over the class's dispatch map, events to the
// sinks attached through the connection point, the modified flag, and property exchange
// through IPersistPropertyBag, and its window: the container's site asks for the window as a
// child of its own window through IControlWindow; the window's WM_PAINT reaches OnDraw.
// A control may also live without a window (then it only answers its script face).
//
// Threads: every call comes on the container's UI thread; a control fires events on it too.

#include <span>
#include <vector>

#include "platform/afx/cstring.h"
#include "platform/afx/dispatch_map.h"
#include "platform/afx/module.h"
#include "platform/afx/prop_exchange.h"
#include "platform/com/dispatch.h"
#include "platform/com/ole_object.h"
#include "platform/com/persist.h"
#include "platform/window/cwnd.h"

#pragma GCC visibility push(default)

using OLE_HANDLE = LONG;

// The container's handle on a control's window (a reduced in-place activation).
struct IControlWindow : IUnknown {
  // Creates the control's window as a visible child of `parent` at `position` (parent client
  // coordinates); the size becomes the control size. S_OK, or E_FAIL when the window cannot
  // be made (also when it already exists).
  virtual HRESULT CreateControlWindow(HWND parent, const RECT* position) = 0;
  // The window, or E_FAIL (and null) when there is none.
  virtual HRESULT GetWindow(HWND* window) = 0;
  // Moves the window and reports the new control size; without a window only the size is kept.
  virtual HRESULT SetObjectRects(const RECT* position) = 0;
  // Destroys the window (the control's WM_DESTROY runs); S_FALSE when there was none.
  virtual HRESULT DestroyControlWindow() = 0;

 protected:
  ~IControlWindow() = default;
};

inline constexpr IID IID_IControlWindow = {
    0x5B8E2A41, 0x7C3D, 0x4E19, {0x9A, 0x62, 0x3F, 0x10, 0xC8, 0x5D, 0x21, 0x77}};

class COleControl;

// One verb of a control's verb map: its number, its name as a verb menu shows it ("&" before
// the mnemonic) and its handler, which returns TRUE when the verb ran.
struct AFX_OLEVERB_ENTRY {
  LONG verb;
  const char* name;
  BOOL (COleControl::*handler)(MSG* message, HWND parent, LPCRECT position);
};

class COleControl : public CWnd,
                    public IDispatch,
                    public IPersistPropertyBag,
                    public IConnectionPointContainer,
                    public IProvideClassInfo2,
                    public IControlWindow,
                    public IOleObject {
 public:
  COleControl();
  virtual ~COleControl();
  COleControl(const COleControl&) = delete;
  COleControl& operator=(const COleControl&) = delete;

  // --- What a control class provides ---
  virtual const AFX_DISPMAP& GetDispatchMap() const = 0;
  virtual const AFX_EVENTMAP& GetEventMap() const = 0;
  // The type library holding the control's interfaces, or nullptr.
  virtual ITypeLib* GetTypeLib(LCID locale);
  // Persistent properties; the base exchanges the extent and the stock properties.
  virtual void DoPropExchange(CPropExchange* px);
  // Gives every persistent property its default (a reset exchange).
  virtual void OnResetState();
  HRESULT GetClassID(CLSID* clsid) override;  // E_NOTIMPL unless the class overrides it
  virtual DWORD GetMiscStatus();
  virtual UINT GetUserTypeNameID();
  // The property pages' CLSIDs; *count receives how many.
  virtual const CLSID* GetPropPageIDs(ULONG& count);
  // The control's verbs, in the order EnumVerbs gives them; the default offers none.
  virtual std::span<const AFX_OLEVERB_ENTRY> GetVerbMap() const;
  // The standard Properties verb (kAfxPropertiesVerb): the property frame with the control's
  // pages, captioned with the control's type name (string GetUserTypeNameID of its library),
  // its corner at the control's place in the control's top-level window, which owns it. TRUE
  // when the frame ran.
  virtual BOOL OnProperties(MSG* message, HWND parent, LPCRECT position);
  // The stock window-handle property (0 while the control has no window).
  virtual OLE_HANDLE GetHwnd();
  // Interfaces the control class adds to the framework's own (nested interfaces of its
  // interface map): the pointer for `iid`, or nullptr. QueryInterface adds the control's
  // reference to what this returns.
  virtual void* GetExtraInterface(REFIID iid);

  // --- Framework services ---
  // Names the dispatch interface and the event interface.
  void InitializeIIDs(const IID* primary, const IID* events);
  void SetModifiedFlag(BOOL modified = TRUE);
  BOOL IsModified() const;
  // Loads or saves "_Version"; FALSE when the loaded version differs and `convert` is FALSE.
  BOOL ExchangeVersion(CPropExchange* px, DWORD version_default, BOOL convert = TRUE);
  void ExchangeExtent(CPropExchange* px);
  void ExchangeStockProps(CPropExchange* px);
  // Calls every attached sink's Invoke(dispid, DISPATCH_METHOD) with `args` in their
  // natural order. A sink's failure is not the control's: it is ignored.
  void FireEvent(DISPID dispid, std::span<const VARIANT> args);
  // Inside a dispatch handler: make the call fail with `error` (the framework's way for a
  // method or property handler to report a failure). The description goes to the
  // caller's EXCEPINFO.
  void SetDispatchError(HRESULT error, LPCSTR description = nullptr);

  // --- Window side ---
  // The control size in pixels as the container last reported it (0 x 0 before).
  void GetControlSize(int* width, int* height) const;
  // Records a new control size; with a window, the window is resized to it. TRUE.
  BOOL SetControlSize(int width, int height);
  // Draws the control: `bounds` is the client rectangle, `invalid` the part to repaint.
  // Called from WM_PAINT with the paint device context; the default draws nothing.
  virtual void OnDraw(CDC* dc, const CRect& bounds, const CRect& invalid);
  // Invalidates the window (the whole client area when `rect` is null), with erase.
  void InvalidateControl(LPCRECT rect = nullptr, BOOL erase = TRUE);

  // Looks up a dispatch-map entry by DISPID or name (case-insensitive); nullptr if none.
  const AFX_DISPMAP_ENTRY* FindDispatchEntry(DISPID dispid) const;
  const AFX_DISPMAP_ENTRY* FindDispatchEntry(const char* name) const;

  // --- IUnknown ---
  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;

  // --- IDispatch ---
  HRESULT GetTypeInfoCount(UINT* count) override;
  HRESULT GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override;
  HRESULT GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) override;
  HRESULT Invoke(DISPID member, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params,
                 VARIANT* result, EXCEPINFO* exception, UINT* arg_error) override;

  // --- IPersistPropertyBag ---
  HRESULT InitNew() override;
  HRESULT Load(IPropertyBag* bag, IErrorLog* error_log) override;
  HRESULT Save(IPropertyBag* bag, BOOL clear_dirty, BOOL save_all) override;

  // --- IConnectionPointContainer ---
  HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) override;

  // --- IProvideClassInfo2 ---
  HRESULT GetClassInfo(ITypeInfo** info) override;
  HRESULT GetGUID(DWORD kind, GUID* guid) override;

  // --- IOleObject: the verbs (ole_control_verbs.cpp) ---
  HRESULT EnumVerbs(IEnumOLEVERB** verbs) override;
  HRESULT DoVerb(LONG verb, MSG* message, IUnknown* site, LONG index, HWND parent,
                 LPCRECT position) override;

  // --- IControlWindow ---
  HRESULT CreateControlWindow(HWND parent, const RECT* position) override;
  HRESULT GetWindow(HWND* window) override;
  HRESULT SetObjectRects(const RECT* position) override;
  HRESULT DestroyControlWindow() override;

 protected:
  void OnPaint();

  DECLARE_MESSAGE_MAP()

  LONG m_cxExtent = 0;  // size in HIMETRIC units, persisted as _ExtentX/_ExtentY
  LONG m_cyExtent = 0;

 private:
  friend HRESULT afx::TakeDispatchError(COleControl& control, HRESULT result);
  friend void afx::ClearDispatchError(COleControl& control);

  class EventConnectionPoint final : public IConnectionPoint {
   public:
    explicit EventConnectionPoint(COleControl* owner) : owner_(owner) {}
    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetConnectionInterface(IID* iid) override;
    HRESULT Advise(IUnknown* sink, DWORD* cookie) override;
    HRESULT Unadvise(DWORD cookie) override;

    struct Connection {
      DWORD cookie;
      IDispatch* sink;
    };
    std::vector<Connection> connections;
    DWORD next_cookie = 1;

   private:
    COleControl* owner_;
  };

  HRESULT InvokeEntry(const AFX_DISPMAP_ENTRY& entry, WORD flags, DISPPARAMS* params,
                      VARIANT* result, UINT* arg_error);

  int m_controlWidth = 0;  // pixels, as the container reports them
  int m_controlHeight = 0;
  ULONG m_references = 1;      // UI thread only
  AFX_MODULE_STATE* m_module;  // the module the object counts itself in, or nullptr
  const IID* m_piidPrimary = nullptr;
  const IID* m_piidEvents = nullptr;
  BOOL m_bModified = FALSE;
  EventConnectionPoint m_eventPoint{this};
  HRESULT m_dispatchError = S_OK;
  CString m_dispatchErrorText;
};

// The class factory of a control, one static object of the library: not multi-instance.
// Registering writes the control class for apartment threading with the library's string
// `type_name_id` as its type name, its toolbox bitmap `bitmap_id`, its status bits and its type
// library `libid` version `major`.`minor`; unregistering removes the class and its ProgID. A
// control that registers more (component categories) overrides UpdateRegistry around these.
class COleControlFactory : public COleObjectFactoryEx {
 public:
  struct Registration {
    UINT type_name_id;
    UINT bitmap_id;
    DWORD misc_status;
    GUID libid;
    WORD major;
    WORD minor;
  };

  COleControlFactory(REFCLSID clsid, AfxCreateObjectFunction create, LPCSTR progid,
                     const Registration& registration);
  BOOL UpdateRegistry(BOOL register_class) override;

 private:
  Registration m_registration;
};

// The entry of the standard Properties verb for a control's verb map.
inline constexpr AFX_OLEVERB_ENTRY kAfxPropertiesVerb = {OLEIVERB_PROPERTIES, "&Properties",
                                                         &COleControl::OnProperties};

#pragma GCC visibility pop
