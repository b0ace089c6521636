/*
 * Drives one in-process COM control through its IDispatch: names are looked up as DISPIDs, values
 * go in as text, and a failure comes back as an HRESULT with a line of explanation. Create has to
 * succeed first, since it obtains the pointer from which the other interfaces are queried.
 * Persistence, events and a window are optional, and a null pointer marks their absence. Events
 * travel the other way: the control invokes the sink, which restores the argument order and calls
 * the site's handler. Close ends both directions and also runs from the destructor.
 */
#include "host/control_site.h"

#include <strings.h>

#include <cstdio>

#include "platform/afx/ole_control.h"
#include "platform/com/bstr.h"
#include "platform/com/creation.h"
#include "platform/com/ole_object.h"

namespace host {

// Only ASCII letters are lowered, so the result does not depend on the locale. The password words
// match anywhere in the name, but "dev" only as the whole name: "UserPwd1" and "DEV" are secret,
// "Device" is not.
bool IsSecretName(std::string_view name) {
  std::string lower(name);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  // Passwords under their long and short names, and Kavrin's Dev, which carries the user ID
  // and the password in a reversible encoding.
  return lower.find("password") != std::string::npos || lower.find("pwd") != std::string::npos ||
         lower == "dev";
}

// The "0x", eight digits and the terminator take 11 of the 16 bytes. The cast makes a failing
// code, which is negative, print as its plain bit pattern.
std::string HresultText(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
  return text;
}

namespace {
// Callers put HresultText after this wording, so codes that end up as plain "failed" can still be
// told apart.
std::string Explain(HRESULT hr) {
  if (hr == DISP_E_UNKNOWNNAME || hr == DISP_E_MEMBERNOTFOUND) return "no such member";
  if (hr == DISP_E_TYPEMISMATCH) return "value does not fit the property's type";
  if (hr == DISP_E_OVERFLOW) return "value out of range for the property's type";
  if (hr == DISP_E_BADPARAMCOUNT) return "wrong number of arguments";
  if (hr == CTL_E_SETNOTSUPPORTED) return "property is read-only";
  if (hr == CTL_E_GETNOTSUPPORTED) return "property is write-only";
  if (hr == E_NOTIMPL) return "not implemented";
  if (hr == E_OUTOFMEMORY) return "out of memory";
  if (hr == REGDB_E_CLASSNOTREG) return "class not registered";
  if (hr == CO_E_DLLNOTFOUND) return "control library cannot be loaded";
  return "failed";
}

// The caller owns the string inside the result and frees it with VariantClear, as Set and Call do
// once Invoke has returned.
VARIANT TextVariant(const std::string& text) {
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_BSTR;
  value.bstrVal = com::BstrFromUtf8(text);
  return value;
}
}  // namespace

// The event sink: an IDispatch the control calls for every event. Owned by the site; the
// control holds a reference while connected.
class ControlSite::EventSink final : public IDispatch {
 public:
  explicit EventSink(ControlSite* site) : site_(site) {}

  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    // A control may ask the sink for the event interface itself rather than for IDispatch. Events
    // arrive through Invoke in either case, so the same pointer answers both.
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == events_iid) {
      *object = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override {
    // The count is kept in a local because members cannot be read after the delete.
    ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT GetTypeInfoCount(UINT* count) override {
    if (count != nullptr) *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    if (info != nullptr) *info = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT Invoke(DISPID member, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                 UINT*) override {
    if (site_ == nullptr) return S_OK;
    std::vector<VARIANT> args;
    if (params != nullptr && params->rgvarg != nullptr) {
      // Automation passes arguments last first, so three of them are read at indexes 2, 1, 0.
      // Letting i run one above the index allows the unsigned loop to end at zero. The copies are
      // shallow: strings and objects still belong to the control, and a handler that keeps one
      // must copy it.
      for (UINT i = params->cArgs; i > 0; --i) args.push_back(params->rgvarg[i - 1]);
    }
    auto it = site_->event_names_.find(member);
    std::string name = it != site_->event_names_.end() ? it->second : "#" + std::to_string(member);
    site_->on_event_(name, args);
    return S_OK;
  }
  // After this a control that still holds a reference may go on firing events: Invoke answers S_OK
  // without touching the site.
  void Detach() { site_ = nullptr; }

  IID events_iid = IID_NULL;

 private:
  // Private, so that the sink can only be destroyed through Release.
  ~EventSink() = default;
  ControlSite* site_;
  // Starts at one for the site's own reference, which Close gives back.
  ULONG references_ = 1;
};

ControlSite::ControlSite(EventHandler on_event) : on_event_(std::move(on_event)) {}

ControlSite::~ControlSite() { Close(); }

HRESULT ControlSite::Create(const std::string& progid, std::string* error) {
  CLSID clsid = GUID_NULL;
  HRESULT hr = com::ClsidFromProgId(progid, &clsid);
  if (FAILED(hr)) {
    *error = "unknown ProgID \"" + progid + "\" (" + HresultText(hr) +
             "): register its library first (controlhost register LIB)";
    return hr;
  }
  hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                        reinterpret_cast<void**>(&dispatch_));
  if (FAILED(hr)) {
    *error = "cannot create " + progid + ": " + Explain(hr) + " (" + HresultText(hr) + ")";
    return hr;
  }
  // Failure is no error here: persist_ is then null, which LoadParams, SaveParams and Reset test
  // for.
  dispatch_->QueryInterface(IID_IPersistPropertyBag, reinterpret_cast<void**>(&persist_));

  IProvideClassInfo2* class_info = nullptr;
  IConnectionPointContainer* container = nullptr;
  GUID events_iid = GUID_NULL;
  // A control that does not name its default event interface leaves events_iid at GUID_NULL. The
  // connection is then skipped and Create still succeeds, without events.
  if (SUCCEEDED(dispatch_->QueryInterface(IID_IProvideClassInfo2,
                                          reinterpret_cast<void**>(&class_info)))) {
    class_info->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &events_iid);
    class_info->Release();
  }
  if (!(events_iid == GUID_NULL) &&
      SUCCEEDED(dispatch_->QueryInterface(IID_IConnectionPointContainer,
                                          reinterpret_cast<void**>(&container)))) {
    if (SUCCEEDED(container->FindConnectionPoint(events_iid, &point_))) {
      sink_ = new EventSink(this);
      // Must be set before Advise, during which the control may query the sink for this interface.
      sink_->events_iid = events_iid;
      if (FAILED(point_->Advise(sink_, &cookie_))) {
        std::fprintf(stderr, "controlhost: the control refused the event sink\n");
        // Zero means not connected, so Close will not call Unadvise.
        cookie_ = 0;
      }
      LearnEventNames(events_iid);
    }
    container->Release();
  }
  return S_OK;
}

// Goes from the control's own type information to the library containing it, and from there to the
// event interface by its IID. Where a step fails, names are simply missing and the sink falls back
// to "#" and the number.
void ControlSite::LearnEventNames(REFIID events_iid) {
  ITypeInfo* info = nullptr;
  if (FAILED(dispatch_->GetTypeInfo(0, 0, &info)) || info == nullptr) return;
  ITypeLib* library = nullptr;
  UINT index = 0;
  ITypeInfo* events = nullptr;
  if (SUCCEEDED(info->GetContainingTypeLib(&library, &index)) && library != nullptr &&
      SUCCEEDED(library->GetTypeInfoOfGuid(events_iid, &events)) && events != nullptr) {
    TYPEATTR attributes{};
    events->GetTypeAttr(&attributes);
    for (UINT i = 0; i < attributes.cFuncs; ++i) {
      MEMBERDESC desc{};
      if (FAILED(events->GetMemberDesc(i, &desc))) continue;
      BSTR name = nullptr;
      if (SUCCEEDED(events->GetDocumentation(desc.memid, &name, nullptr, nullptr, nullptr))) {
        // Keyed by member ID, not by the loop index, because the ID is what Invoke receives.
        event_names_[desc.memid] = com::Utf8FromBstr(name);
      }
      SysFreeString(name);
    }
    events->Release();
  }
  if (library != nullptr) library->Release();
  info->Release();
}

HRESULT ControlSite::LoadParams(const std::vector<std::pair<std::string, std::string>>& params,
                                std::string* error, std::vector<std::string>* unread) {
  if (persist_ == nullptr) {
    // An empty list suits a control without persistence; *unread is left as it was.
    if (params.empty()) return S_OK;
    *error = "the control takes no parameters";
    return E_NOINTERFACE;
  }
  com::MemoryPropertyBag* bag = com::MemoryPropertyBag::Create();
  HRESULT hr = S_OK;
  for (const auto& [name, value] : params) {
    hr = bag->WriteText(name, value);
    // One value that cannot be written stops the loop and skips Load, so the control does not get
    // part of the list.
    if (FAILED(hr)) break;
  }
  if (SUCCEEDED(hr)) hr = persist_->Load(bag, nullptr);
  // Taken before the bag is released, and also after a failure, when Load may not have run at all.
  if (unread != nullptr) *unread = bag->UnreadNames();
  bag->Release();
  if (FAILED(hr)) *error = "loading the parameters failed (" + HresultText(hr) + ")";
  return hr;
}

std::string UnreadParameterText(const std::string& progid, const std::string& name) {
  return progid + " did not read the parameter \"" + name + "\": it has no effect";
}

// Fills *error itself, so Get, Set and Call pass its failure on unchanged. It uses dispatch_
// unchecked and therefore needs a successful Create.
HRESULT ControlSite::Lookup(const std::string& name, DISPID* id, std::string* error) {
  std::u16string wide = com::Utf8ToUtf16(name);
  LPOLESTR names[1] = {wide.data()};
  HRESULT hr = dispatch_->GetIDsOfNames(IID_NULL, names, 1, 0, id);
  if (FAILED(hr)) *error = "unknown property or method \"" + name + "\" (" + HresultText(hr) + ")";
  return hr;
}

HRESULT ControlSite::Get(const std::string& name, VARIANT* value, std::string* error) {
  DISPID id = DISPID_UNKNOWN;
  HRESULT hr = Lookup(name, &id, error);
  if (FAILED(hr)) return hr;
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  // Initialising does not free an earlier content, so *value must not own anything on entry. The
  // caller clears the result.
  VariantInit(value);
  hr = dispatch_->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, value, nullptr, nullptr);
  if (FAILED(hr)) *error = "get " + name + ": " + Explain(hr) + " (" + HresultText(hr) + ")";
  return hr;
}

HRESULT ControlSite::Set(const std::string& name, const std::string& value, std::string* error) {
  DISPID id = DISPID_UNKNOWN;
  HRESULT hr = Lookup(name, &id, error);
  if (FAILED(hr)) return hr;
  // Values travel as text; the control's framework converts them to the property's type.
  VARIANT argument = TextVariant(value);
  // A property put passes the new value as a named argument with this reserved ID, hence both
  // counts in params are 1.
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS params{&argument, &named, 1, 1};
  hr = dispatch_->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr);
  VariantClear(&argument);
  if (FAILED(hr)) *error = "set " + name + ": " + Explain(hr) + " (" + HresultText(hr) + ")";
  return hr;
}

HRESULT ControlSite::Call(const std::string& name, const std::vector<std::string>& args,
                          VARIANT* result, std::string* error) {
  DISPID id = DISPID_UNKNOWN;
  HRESULT hr = Lookup(name, &id, error);
  if (FAILED(hr)) return hr;
  std::vector<VARIANT> reversed;
  // Invoke expects the last argument first: "a", "b" are stored as "b", "a".
  for (auto it = args.rbegin(); it != args.rend(); ++it) reversed.push_back(TextVariant(*it));
  DISPPARAMS params{reversed.empty() ? nullptr : reversed.data(), nullptr,
                    static_cast<UINT>(reversed.size()), 0};
  VariantInit(result);
  // Zeroed, so the strings are null unless the control fills them in. Those it does fill belong to
  // this side, and SysFreeString accepts null.
  EXCEPINFO exception{};
  hr = dispatch_->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, result, &exception, nullptr);
  for (VARIANT& value : reversed) VariantClear(&value);
  if (FAILED(hr)) {
    *error = "call " + name + ": " + Explain(hr) + " (" + HresultText(hr) + ")";
    if (exception.bstrDescription != nullptr) {
      *error += ": " + com::Utf8FromBstr(exception.bstrDescription);
    }
  }
  SysFreeString(exception.bstrDescription);
  SysFreeString(exception.bstrSource);
  SysFreeString(exception.bstrHelpFile);
  return hr;
}

HRESULT ControlSite::SaveParams(std::vector<std::pair<std::string, VARIANT>>* values,
                                std::string* error) {
  if (persist_ == nullptr) {
    *error = "the control keeps no parameters";
    return E_NOINTERFACE;
  }
  com::MemoryPropertyBag* bag = com::MemoryPropertyBag::Create();
  // FALSE leaves the control's modified state alone; TRUE asks for all properties, including those
  // at their default values.
  HRESULT hr = persist_->Save(bag, FALSE, TRUE);
  if (SUCCEEDED(hr)) {
    for (const auto& [name, value] : bag->values()) {
      VARIANT copy;
      VariantInit(&copy);
      // A deep copy, because the bag releases its own values. The caller clears each copy; entries
      // are appended to whatever *values already holds.
      VariantCopy(&copy, &value);
      values->emplace_back(name, copy);
    }
  } else {
    *error = "saving the parameters failed (" + HresultText(hr) + ")";
  }
  bag->Release();
  return hr;
}

HRESULT ControlSite::Reset(std::string* error) {
  if (persist_ == nullptr) {
    *error = "the control keeps no parameters";
    return E_NOINTERFACE;
  }
  // InitNew is the persistence interface's call for starting from defaults instead of from a bag.
  HRESULT hr = persist_->InitNew();
  if (FAILED(hr)) *error = "reset failed (" + HresultText(hr) + ")";
  return hr;
}

namespace {
// A verb's name as a menu shows it, without the "&" that marks its mnemonic ("&&" is an "&").
std::string WithoutMnemonic(const std::string& name) {
  std::string plain;
  for (size_t i = 0; i < name.size(); ++i) {
    // Skips the "&" and copies the next character unexamined, so "&Save && Close" becomes "Save &
    // Close". A lone "&" at the very end is kept.
    if (name[i] == '&' && i + 1 < name.size()) ++i;
    plain.push_back(name[i]);
  }
  return plain;
}
}  // namespace

HRESULT ControlSite::FindVerb(const std::string& name, LONG* verb, std::string* error) {
  IOleObject* object = nullptr;
  if (dispatch_ == nullptr ||
      FAILED(dispatch_->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&object)))) {
    *error = "the control offers no verbs";
    return E_NOINTERFACE;
  }
  IEnumOLEVERB* verbs = nullptr;
  HRESULT hr = object->EnumVerbs(&verbs);
  object->Release();
  if (FAILED(hr)) {
    *error = "the control's verbs cannot be listed (" + HresultText(hr) + ")";
    return hr;
  }
  bool found = false;
  OLEVERB entry{};
  ULONG fetched = 0;
  // Reading goes on after a match, but the found flag lets the first matching verb win. Each name
  // is allocated for the caller, so it is copied and then freed.
  while (verbs->Next(1, &entry, &fetched) == S_OK && fetched == 1) {
    const std::string entry_name = com::Utf16ToUtf8(entry.lpszVerbName);
    CoTaskMemFree(entry.lpszVerbName);
    if (!found && strcasecmp(WithoutMnemonic(entry_name).c_str(), name.c_str()) == 0) {
      *verb = entry.lVerb;
      found = true;
    }
  }
  verbs->Release();
  if (!found) {
    *error = "the control has no verb \"" + name + "\"";
    return OLEOBJ_E_INVALIDVERB;
  }
  return S_OK;
}

HRESULT ControlSite::DoVerb(LONG verb, std::string* error) {
  IOleObject* object = nullptr;
  if (dispatch_ == nullptr ||
      FAILED(dispatch_->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&object)))) {
    *error = "the control offers no verbs";
    return E_NOINTERFACE;
  }
  HWND control = window();
  HWND parent = control != nullptr ? GetParent(control) : nullptr;
  RECT position{0, 0, 0, 0};
  if (control != nullptr) {
    GetWindowRect(control, &position);
    // GetWindowRect gives screen coordinates, while the verb takes them relative to the parent.
    // Two points are mapped, the rectangle's corners: a left edge at 300 becomes 200 if the
    // parent's client area starts at 100.
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&position), 2);
  }
  HRESULT hr =
      object->DoVerb(verb, nullptr, nullptr, 0, parent, control != nullptr ? &position : nullptr);
  object->Release();
  if (FAILED(hr)) *error = "the verb failed (" + HresultText(hr) + ")";
  return hr;
}

HRESULT ControlSite::CreateWindowIn(HWND parent, const RECT& position, std::string* error) {
  if (dispatch_ == nullptr) {
    *error = "no control";
    return E_FAIL;
  }
  // The interface is queried once and kept, so a later call reuses it.
  if (window_ == nullptr &&
      FAILED(dispatch_->QueryInterface(IID_IControlWindow, reinterpret_cast<void**>(&window_)))) {
    window_ = nullptr;
    *error = "the control has no window";
    return E_NOINTERFACE;
  }
  HRESULT hr = window_->CreateControlWindow(parent, &position);
  if (FAILED(hr)) *error = "the control's window cannot be made (" + HresultText(hr) + ")";
  return hr;
}

HRESULT ControlSite::SetRect(const RECT& position, std::string* error) {
  // Only CreateWindowIn fills window_, so it has to come first. Once the interface is there, the
  // call goes through even if no window exists.
  if (window_ == nullptr) {
    *error = "the control has no window";
    return E_FAIL;
  }
  return window_->SetObjectRects(&position);
}

HWND ControlSite::window() const {
  HWND handle = nullptr;
  if (window_ != nullptr) window_->GetWindow(&handle);
  return handle;
}

// Each pointer is nulled after its release, so a second call, such as the destructor's after an
// explicit Close, does nothing.
void ControlSite::Close() {
  if (window_ != nullptr) {
    // The window goes while the events still reach the container.
    window_->DestroyControlWindow();
    window_->Release();
    window_ = nullptr;
  }
  if (point_ != nullptr) {
    if (cookie_ != 0) point_->Unadvise(cookie_);
    point_->Release();
    point_ = nullptr;
  }
  if (sink_ != nullptr) {
    // Detaching comes before the release, since the control may still hold the sink and outlive
    // this site.
    sink_->Detach();
    sink_->Release();
    sink_ = nullptr;
  }
  SafeRelease(&persist_);
  SafeRelease(&dispatch_);
}

}  // namespace host
