/*
 * Carries a script call, a saved property or a window message to the code a derived control
 * supplies. A script call enters through GetIDsOfNames and Invoke, finds its entry in the class's
 * dispatch map and reaches the handler through InvokeEntry; a failure may leave its text in the
 * control for Invoke to hand to the caller. Loading, saving and resetting share DoPropExchange,
 * and the exchange object passed in decides which way values move. Events go out through the
 * embedded connection point, whose references count as the control's own. InitializeIIDs has to
 * run before the primary and event interfaces can be found.
 */
#include "platform/afx/ole_control.h"

#include <strings.h>

#include <string>

#include "platform/afx/registration.h"

namespace afx {

// An error recorded through SetDispatchError outranks the handler's own result, so a handler that
// returned a value can still fail the call. The record is only read here; Invoke clears it.
HRESULT TakeDispatchError(COleControl& control, HRESULT result) {
  if (FAILED(control.m_dispatchError)) return control.m_dispatchError;
  return result;
}

void ClearDispatchError(COleControl& control) {
  control.m_dispatchError = S_OK;
  control.m_dispatchErrorText.Empty();
}

}  // namespace afx

// The module is remembered so that the destructor lowers the same counter, whichever module state
// is current by then.
COleControl::COleControl() : m_module(AfxGetModuleState()) {
  if (m_module != nullptr) ++m_module->object_count;
}

// Each connection owns one reference to its sink, taken in Advise; sinks that never called
// Unadvise are released here.
COleControl::~COleControl() {
  for (auto& connection : m_eventPoint.connections) connection.sink->Release();
  m_eventPoint.connections.clear();
  if (m_module != nullptr) --m_module->object_count;
}

ITypeLib* COleControl::GetTypeLib(LCID /*locale*/) { return nullptr; }

// One routine serves load, save and reset, so an override lists each property once. It has to call
// this base version to keep the extent and stock entries.
void COleControl::DoPropExchange(CPropExchange* px) {
  ExchangeExtent(px);
  ExchangeStockProps(px);
}

// The call is virtual, so the reset also covers the properties a derived class adds in its
// DoPropExchange.
void COleControl::OnResetState() {
  CResetPropExchange px;
  DoPropExchange(&px);
}

// The failure code matters as much as the null CLSID: GetClassInfo relies on it to tell that the
// class has no CLSID to look up.
HRESULT COleControl::GetClassID(CLSID* clsid) {
  if (clsid != nullptr) *clsid = GUID_NULL;
  return E_NOTIMPL;
}

DWORD COleControl::GetMiscStatus() { return 0; }

UINT COleControl::GetUserTypeNameID() { return 0; }

const CLSID* COleControl::GetPropPageIDs(ULONG& count) {
  count = 0;
  return nullptr;
}

OLE_HANDLE COleControl::GetHwnd() {
  return static_cast<OLE_HANDLE>(reinterpret_cast<intptr_t>(m_hWnd));
}

// Only the pointers are kept, so both IIDs must outlive the control. A null primary leaves the
// control reachable as plain IDispatch; null events means FindConnectionPoint finds nothing.
void COleControl::InitializeIIDs(const IID* primary, const IID* events) {
  m_piidPrimary = primary;
  m_piidEvents = events;
}

void COleControl::SetModifiedFlag(BOOL modified) { m_bModified = modified ? TRUE : FALSE; }

BOOL COleControl::IsModified() const { return m_bModified; }

BOOL COleControl::ExchangeVersion(CPropExchange* px, DWORD version_default, BOOL convert) {
  DWORD loaded = version_default;
  return px->ExchangeVersion(loaded, version_default, convert);
}

// The current extent doubles as the default, so a reset or a bag without these entries keeps the
// size instead of setting it to zero.
void COleControl::ExchangeExtent(CPropExchange* px) {
  LONG cx = m_cxExtent;
  LONG cy = m_cyExtent;
  PX_Long(px, "_ExtentX", m_cxExtent, cx);
  PX_Long(px, "_ExtentY", m_cyExtent, cy);
}

void COleControl::ExchangeStockProps(CPropExchange* px) {
  // The mask of persisted stock properties: the only stock property, hWnd, is not one.
  LONG mask = 0;
  // On load the value lands in a local and is dropped; on save a zero mask is written.
  PX_Long(px, "_StockProps", mask, 0);
}

// The VARIANTs are copied bit by bit, so strings and objects inside them still belong to the
// caller and are not cleared here.
void COleControl::FireEvent(DISPID dispid, std::span<const VARIANT> args) {
  // The arguments travel in reverse order; the sinks read them and must not change them.
  std::vector<VARIANTARG> reversed(args.rbegin(), args.rend());
  DISPPARAMS params{reversed.empty() ? nullptr : reversed.data(), nullptr,
                    static_cast<UINT>(reversed.size()), 0};
  // A sink may detach itself (or others) while it handles the event: work on a copy.
  std::vector<EventConnectionPoint::Connection> connections = m_eventPoint.connections;
  // The extra references keep each sink alive until the loop ends, even if a handler detaches it.
  // A sink detached midway still gets this event; one attached midway does not.
  for (auto& connection : connections) connection.sink->AddRef();
  for (auto& connection : connections) {
    VARIANT ignored;
    VariantInit(&ignored);
    connection.sink->Invoke(dispid, IID_NULL, 0, DISPATCH_METHOD, &params, &ignored, nullptr,
                            nullptr);
    // A sink may return a string or object that nobody reads; clearing it frees what it holds.
    VariantClear(&ignored);
  }
  for (auto& connection : connections) connection.sink->Release();
}

void COleControl::SetDispatchError(HRESULT error, LPCSTR description) {
  m_dispatchError = error;
  m_dispatchErrorText = description;
}

// A linear scan in which the first match wins, so with duplicate DISPIDs the later entry is never
// reached. The pointer refers into the class's map and is not owned by the caller.
const AFX_DISPMAP_ENTRY* COleControl::FindDispatchEntry(DISPID dispid) const {
  for (const AFX_DISPMAP_ENTRY& entry : GetDispatchMap()) {
    if (entry.dispid == dispid) return &entry;
  }
  return nullptr;
}

const AFX_DISPMAP_ENTRY* COleControl::FindDispatchEntry(const char* name) const {
  if (name == nullptr) return nullptr;
  for (const AFX_DISPMAP_ENTRY& entry : GetDispatchMap()) {
    if (strcasecmp(entry.name.c_str(), name) == 0) return &entry;
  }
  return nullptr;
}

HRESULT COleControl::QueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  // IUnknown must yield the same pointer on every query, as COM compares objects by it. The class
  // inherits IUnknown several times, so the IDispatch branch is the one chosen to stand for it.
  if (iid == IID_IUnknown || iid == IID_IDispatch ||
      (m_piidPrimary != nullptr && iid == *m_piidPrimary)) {
    *object = static_cast<IDispatch*>(this);
  } else if (iid == IID_IPersist || iid == IID_IPersistPropertyBag) {
    *object = static_cast<IPersistPropertyBag*>(this);
  } else if (iid == IID_IConnectionPointContainer) {
    *object = static_cast<IConnectionPointContainer*>(this);
  } else if (iid == IID_IProvideClassInfo2) {
    *object = static_cast<IProvideClassInfo2*>(this);
  } else if (iid == IID_IOleObject) {
    *object = static_cast<IOleObject*>(this);
  } else if (iid == IID_IControlWindow) {
    *object = static_cast<IControlWindow*>(this);
  } else if (void* extra = GetExtraInterface(iid); extra != nullptr) {
    *object = extra;
  } else {
    return E_NOINTERFACE;
  }
  // This one reference covers every branch, including a pointer from GetExtraInterface, which must
  // therefore not add its own.
  AddRef();
  return S_OK;
}

void* COleControl::GetExtraInterface(REFIID /*iid*/) { return nullptr; }

ULONG COleControl::AddRef() { return ++m_references; }

// The count is raised again before the window is destroyed, so a handler that pairs AddRef with
// Release goes from 1 to 2 and back rather than reaching zero a second time. The result comes from
// a local because the object is gone by then.
ULONG COleControl::Release() {
  ULONG left = --m_references;
  if (left == 0) {
    // The window goes first, while the derived class can still handle its WM_DESTROY.
    ++m_references;
    if (m_hWnd != nullptr && ::IsWindow(m_hWnd)) DestroyWindow();
    delete this;
  }
  return left;
}

HRESULT COleControl::GetTypeInfoCount(UINT* count) {
  if (count == nullptr) return E_POINTER;
  *count = GetTypeLib(0) != nullptr ? 1 : 0;
  return S_OK;
}

// Only index 0 exists: the type information of the primary interface, looked up in the class's
// type library.
HRESULT COleControl::GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) {
  if (info == nullptr) return E_POINTER;
  *info = nullptr;
  if (index != 0) return DISP_E_BADINDEX;
  ITypeLib* library = GetTypeLib(locale);
  if (library == nullptr || m_piidPrimary == nullptr) return E_NOTIMPL;
  return library->GetTypeInfoOfGuid(*m_piidPrimary, info);
}

HRESULT COleControl::GetIDsOfNames(REFIID /*iid*/, LPOLESTR* names, UINT count, LCID /*locale*/,
                                   DISPID* ids) {
  if (names == nullptr || ids == nullptr) return E_POINTER;
  if (count == 0) return S_OK;
  // Every slot gets a defined value before the lookup, so names that stay unresolved read as
  // DISPID_UNKNOWN.
  for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
  // Parameters are not named in dispatch maps: only the member name resolves.
  const AFX_DISPMAP_ENTRY* entry =
      names[0] == nullptr ? nullptr : FindDispatchEntry(com::Utf16ToUtf8(names[0]).c_str());
  if (entry == nullptr) return DISP_E_UNKNOWNNAME;
  ids[0] = entry->dispid;
  // With two names the member's DISPID is still filled in, but the call reports DISP_E_UNKNOWNNAME
  // because the parameter name in ids[1] did not resolve.
  return count == 1 ? S_OK : DISP_E_UNKNOWNNAME;
}

HRESULT COleControl::Invoke(DISPID member, REFIID iid, LCID /*locale*/, WORD flags,
                            DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                            UINT* arg_error) {
  if (!(iid == IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
  const AFX_DISPMAP_ENTRY* entry = FindDispatchEntry(member);
  if (entry == nullptr) return DISP_E_MEMBERNOTFOUND;
  // An empty argument list stands in for a null one, so InvokeEntry can read params without
  // testing it.
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  if (params == nullptr) params = &none;
  if (params->cArgs > 0 && params->rgvarg == nullptr) return E_INVALIDARG;
  if (params->cNamedArgs > 0 && params->rgdispidNamedArgs == nullptr) return E_INVALIDARG;
  // Cleared before the call so that an error left from outside a dispatch call cannot fail this
  // one, and again afterwards so that nothing carries over.
  afx::ClearDispatchError(*this);
  HRESULT hr = InvokeEntry(*entry, flags, params, result, arg_error);
  if (FAILED(hr) && exception != nullptr) {
    *exception = EXCEPINFO{};
    exception->scode = hr;
    if (!m_dispatchErrorText.IsEmpty()) {
      // The BSTR is a fresh allocation that passes to the caller, who frees it.
      exception->bstrDescription = m_dispatchErrorText.AllocSysString();
    }
  }
  afx::ClearDispatchError(*this);
  return hr;
}

// Put is tested before get, so a call that sets both flags writes the property. A property ignores
// DISPATCH_METHOD, and a method accepts nothing else.
HRESULT COleControl::InvokeEntry(const AFX_DISPMAP_ENTRY& entry, WORD flags, DISPPARAMS* params,
                                 VARIANT* result, UINT* arg_error) {
  if (entry.kind == AfxDispKind::kProperty) {
    if ((flags & DISPATCH_PROPERTYPUT) != 0) {
      if (entry.put == nullptr) {
        // A property with a getter but no setter is reported as read-only; one with neither is
        // treated as absent.
        return entry.get != nullptr ? CTL_E_SETNOTSUPPORTED : DISP_E_MEMBERNOTFOUND;
      }
      if (params->cArgs != 1) return DISP_E_BADPARAMCOUNT;
      // The new value may come unnamed or under the single name DISPID_PROPERTYPUT, the usual form
      // for a put.
      if (params->cNamedArgs > 1 ||
          (params->cNamedArgs == 1 && params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)) {
        return DISP_E_PARAMNOTFOUND;
      }
      HRESULT hr = entry.put(*this, entry, params->rgvarg[0]);
      if ((hr == DISP_E_TYPEMISMATCH || hr == DISP_E_OVERFLOW) && arg_error != nullptr) {
        *arg_error = 0;
      }
      return hr;
    }
    if ((flags & DISPATCH_PROPERTYGET) != 0) {
      if (entry.get == nullptr) return CTL_E_GETNOTSUPPORTED;
      if (params->cArgs != 0) return DISP_E_BADPARAMCOUNT;
      // The getter fills a local, so the caller's result is untouched on failure. On success the
      // contents move to the caller by plain assignment, hence no clear on that path.
      VARIANT value;
      VariantInit(&value);
      HRESULT hr = entry.get(*this, entry, &value);
      if (FAILED(hr)) return hr;
      if (result != nullptr) {
        *result = value;
      } else {
        VariantClear(&value);
      }
      return S_OK;
    }
    return DISP_E_MEMBERNOTFOUND;
  }
  if ((flags & DISPATCH_METHOD) == 0) return DISP_E_MEMBERNOTFOUND;
  if (params->cNamedArgs != 0) return DISP_E_NONAMEDARGS;
  // Counts must match exactly: the dispatch map has no notion of optional parameters.
  if (params->cArgs != entry.params.size()) return DISP_E_BADPARAMCOUNT;
  std::vector<VARIANT> converted(params->cArgs);
  // All slots start empty, so the final clearing loop is valid even when conversion stops partway.
  for (auto& value : converted) VariantInit(&value);
  HRESULT hr = S_OK;
  // Turns the reversed list back into natural order while converting to the declared types. With
  // three arguments, i = 0 reads rgvarg[2], the first one written by the caller. On failure
  // arg_error gets the rgvarg index, not the natural position.
  for (UINT i = 0; i < params->cArgs && SUCCEEDED(hr); ++i) {
    UINT source = params->cArgs - 1 - i;  // rgvarg holds the last argument first
    hr = VariantChangeType(&converted[i], &params->rgvarg[source], 0, entry.params[i]);
    if (FAILED(hr) && arg_error != nullptr) *arg_error = source;
  }
  if (SUCCEEDED(hr)) {
    VARIANT value;
    VariantInit(&value);
    hr = entry.call(*this, entry, converted.data(), params->cArgs, &value);
    if (SUCCEEDED(hr) && result != nullptr) {
      *result = value;
    } else {
      VariantClear(&value);
    }
  }
  for (auto& value : converted) VariantClear(&value);
  return hr;
}

HRESULT COleControl::InitNew() {
  OnResetState();
  return S_OK;
}

// Properties the bag lacks take their defaults, so a sparse bag still loads. The modified flag is
// cleared last, which also discards any change marked during the exchange.
HRESULT COleControl::Load(IPropertyBag* bag, IErrorLog* error_log) {
  if (bag == nullptr) return E_POINTER;
  CPropbagPropExchange px(bag, error_log, TRUE);
  DoPropExchange(&px);
  SetModifiedFlag(FALSE);
  return S_OK;
}

HRESULT COleControl::Save(IPropertyBag* bag, BOOL clear_dirty, BOOL /*save_all*/) {
  if (bag == nullptr) return E_POINTER;
  CPropbagPropExchange px(bag, nullptr, FALSE);
  DoPropExchange(&px);
  // A container that saves only a copy can pass FALSE and leave the control marked as modified.
  if (clear_dirty) SetModifiedFlag(FALSE);
  return S_OK;
}

// There is a single point, embedded in the control, so the reference handed out is one on the
// control itself.
HRESULT COleControl::FindConnectionPoint(REFIID iid, IConnectionPoint** point) {
  if (point == nullptr) return E_POINTER;
  *point = nullptr;
  if (m_piidEvents == nullptr || !(iid == *m_piidEvents)) return CONNECT_E_NOCONNECTION;
  *point = &m_eventPoint;
  AddRef();
  return S_OK;
}

// Needs both a type library and an overridden GetClassID; with the base versions of either it
// answers E_NOTIMPL.
HRESULT COleControl::GetClassInfo(ITypeInfo** info) {
  if (info == nullptr) return E_POINTER;
  *info = nullptr;
  ITypeLib* library = GetTypeLib(0);
  CLSID clsid = GUID_NULL;
  if (library == nullptr || FAILED(GetClassID(&clsid))) return E_NOTIMPL;
  return library->GetTypeInfoOfGuid(clsid, info);
}

HRESULT COleControl::GetGUID(DWORD kind, GUID* guid) {
  if (guid == nullptr) return E_POINTER;
  *guid = GUID_NULL;
  if (kind != GUIDKIND_DEFAULT_SOURCE_DISP_IID) return E_INVALIDARG;
  if (m_piidEvents == nullptr) return E_UNEXPECTED;
  *guid = *m_piidEvents;
  return S_OK;
}

HRESULT COleControl::EventConnectionPoint::QueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IConnectionPoint) {
    *object = static_cast<IConnectionPoint*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

// The connection point is part of the control: it shares the control's count.
ULONG COleControl::EventConnectionPoint::AddRef() { return owner_->AddRef(); }

ULONG COleControl::EventConnectionPoint::Release() { return owner_->Release(); }

HRESULT COleControl::EventConnectionPoint::GetConnectionInterface(IID* iid) {
  if (iid == nullptr) return E_POINTER;
  if (owner_->m_piidEvents == nullptr) return E_UNEXPECTED;
  *iid = *owner_->m_piidEvents;
  return S_OK;
}

HRESULT COleControl::EventConnectionPoint::Advise(IUnknown* sink, DWORD* cookie) {
  if (sink == nullptr || cookie == nullptr) return E_POINTER;
  *cookie = 0;
  IDispatch* dispatch = nullptr;
  // The sink is asked for the event interface first, then for plain IDispatch, since many script
  // sinks answer only the latter. The reference the query returns is kept by the connection until
  // Unadvise or the control's destructor.
  HRESULT hr = sink->QueryInterface(*owner_->m_piidEvents, reinterpret_cast<void**>(&dispatch));
  if (FAILED(hr)) {
    hr = sink->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch));
  }
  if (FAILED(hr) || dispatch == nullptr) return CONNECT_E_CANNOTCONNECT;
  *cookie = next_cookie++;
  connections.push_back({*cookie, dispatch});
  return S_OK;
}

HRESULT COleControl::EventConnectionPoint::Unadvise(DWORD cookie) {
  for (auto it = connections.begin(); it != connections.end(); ++it) {
    if (it->cookie == cookie) {
      IDispatch* sink = it->sink;
      // The entry leaves the list before the release, because Release can run the sink's own code,
      // which may come back here and change the list.
      connections.erase(it);
      sink->Release();
      return S_OK;
    }
  }
  return CONNECT_E_NOCONNECTION;
}

// --- Window side ---

BEGIN_MESSAGE_MAP(COleControl, CWnd)
ON_WM_PAINT()
END_MESSAGE_MAP()

void COleControl::GetControlSize(int* width, int* height) const {
  if (width != nullptr) *width = m_controlWidth;
  if (height != nullptr) *height = m_controlHeight;
}

BOOL COleControl::SetControlSize(int width, int height) {
  // Negative sizes become 0, so -5 x 40 is stored as 0 x 40.
  m_controlWidth = width < 0 ? 0 : width;
  m_controlHeight = height < 0 ? 0 : height;
  if (m_hWnd != nullptr) {
    ::SetWindowPos(m_hWnd, nullptr, 0, 0, m_controlWidth, m_controlHeight,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  return TRUE;
}

void COleControl::OnDraw(CDC* /*dc*/, const CRect& /*bounds*/, const CRect& /*invalid*/) {}

void COleControl::InvalidateControl(LPCRECT rect, BOOL erase) {
  if (m_hWnd != nullptr) ::InvalidateRect(m_hWnd, rect, erase);
}

void COleControl::OnPaint() {
  // Constructing the paint context begins painting and its destructor ends it, which validates the
  // update region. It is needed even when OnDraw draws nothing, or WM_PAINT would keep coming.
  CPaintDC dc(this);
  CRect bounds;
  GetClientRect(&bounds);
  OnDraw(&dc, bounds, CRect(dc.m_ps.rcPaint));
}

HRESULT COleControl::CreateControlWindow(HWND parent, const RECT* position) {
  if (m_hWnd != nullptr || parent == nullptr || position == nullptr) return E_FAIL;
  // The size is known before WM_CREATE, so the control's creation can read it.
  m_controlWidth = position->right - position->left;
  // A position of left 10, top 20, right 110, bottom 70 gives 100 x 50.
  m_controlHeight = position->bottom - position->top;
  if (!CreateEx(0, nullptr, "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, position->left,
                position->top, m_controlWidth, m_controlHeight, parent, nullptr)) {
    return E_FAIL;
  }
  return S_OK;
}

HRESULT COleControl::GetWindow(HWND* window) {
  if (window == nullptr) return E_POINTER;
  *window = m_hWnd;
  return m_hWnd == nullptr ? E_FAIL : S_OK;
}

// Without a window only the size is recorded; a later CreateControlWindow replaces it with that of
// its own position.
HRESULT COleControl::SetObjectRects(const RECT* position) {
  if (position == nullptr) return E_POINTER;
  m_controlWidth = position->right - position->left;
  m_controlHeight = position->bottom - position->top;
  if (m_hWnd != nullptr) {
    ::MoveWindow(m_hWnd, position->left, position->top, m_controlWidth, m_controlHeight, TRUE);
  }
  return S_OK;
}

HRESULT COleControl::DestroyControlWindow() {
  if (m_hWnd == nullptr) return S_FALSE;
  AddRef();  // a handler may release the control's last reference
  DestroyWindow();
  // This may delete the control, so nothing after it may touch a member.
  Release();
  return S_OK;
}

COleControlFactory::COleControlFactory(REFCLSID clsid, AfxCreateObjectFunction create,
                                       LPCSTR progid, const Registration& registration)
    : COleObjectFactoryEx(clsid, create, FALSE, progid), m_registration(registration) {}

BOOL COleControlFactory::UpdateRegistry(BOOL register_class) {
  // Removal needs just the CLSID and ProgID; the registration data is used only when writing.
  if (!register_class) return AfxOleUnregisterClass(m_clsid, m_lpszProgID);
  const Registration& r = m_registration;
  return AfxOleRegisterControlClass(AfxGetInstanceHandle(), m_clsid, m_lpszProgID, r.type_name_id,
                                    r.bitmap_id, afxRegApartmentThreading, r.misc_status, r.libid,
                                    r.major, r.minor);
}
