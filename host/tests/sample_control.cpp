// A small control library for the container's tests: one control whose method fires an
// event, another that asks for a name in a modal dialog and a third that draws pictures, with
// a property page that edits that name through the Properties verb, registered the way every
// control library registers itself.

#include <new>

#include "platform/afx/module.h"
#include "platform/afx/ole_control.h"
#include "platform/afx/property_page.h"
#include "platform/afx/registration.h"
#include "platform/afx/type_library.h"
#include "platform/controls/controls.h"
#include "platform/dialogs/dialog.h"
#include "platform/gdi/gdi.h"
#include "platform/tests/dib_header.h"

namespace {

// The five IDs differ only in their last byte, 01 to 05. The same constants feed both the
// registration calls and the type descriptions, so the two stay in step when one is changed here.
constexpr CLSID kSampleClsid = {
    0x5E0C1A2B, 0x3D4E, 0x4F50, {0x81, 0x92, 0xA3, 0xB4, 0xC5, 0xD6, 0xE7, 0x01}};
constexpr IID kSampleIid = {
    0x5E0C1A2B, 0x3D4E, 0x4F50, {0x81, 0x92, 0xA3, 0xB4, 0xC5, 0xD6, 0xE7, 0x02}};
constexpr IID kSampleEventsIid = {
    0x5E0C1A2B, 0x3D4E, 0x4F50, {0x81, 0x92, 0xA3, 0xB4, 0xC5, 0xD6, 0xE7, 0x03}};
constexpr GUID kSampleLibid = {
    0x5E0C1A2B, 0x3D4E, 0x4F50, {0x81, 0x92, 0xA3, 0xB4, 0xC5, 0xD6, 0xE7, 0x04}};
constexpr CLSID kSamplePageClsid = {
    0x5E0C1A2B, 0x3D4E, 0x4F50, {0x81, 0x92, 0xA3, 0xB4, 0xC5, 0xD6, 0xE7, 0x05}};
constexpr DISPID kPingedEvent = 5;
// Shared by the control's dispatch map and the page's Invoke calls, which reach the property by
// this number and not by its name.
constexpr DISPID kNameDispid = 4;
constexpr DISPID kDrawDispid = 6;
constexpr int kNameEdit = 100;

// IDs 1 and 2 name the control and the page at registration, and 200 is the page's caption. The
// numbers are repeated as literals where they are used.
constexpr AFX_STRING_RESOURCE kStrings[] = {
    {1, "Sample Control"}, {2, "Sample Property Page"}, {200, "Name"}};

class SampleModule final : public COleControlModule {
 public:
  SampleModule() { SetStringTable(kStrings, std::size(kStrings)); }
};
SampleModule theModule;

class SampleControl final : public COleControl {
 public:
  SampleControl() { InitializeIIDs(&kSampleIid, &kSampleEventsIid); }

  // Static, so that DescribeSample can build the type library from the map without an instance; a
  // member added here thus shows up in the type information too. The map is built on the first
  // call and shared by all controls.
  static const AFX_DISPMAP& DispatchMap() {
    static const AFX_DISPMAP map = {
        DispPropertyNotify<SampleControl, &SampleControl::count_, nullptr>("Count", 1, VT_I4),
        DispFunction<SampleControl, &SampleControl::Ping>("Ping", 2, VT_BOOL),
        DispFunction<SampleControl, &SampleControl::AskName>("AskName", 3, VT_I4),
        DispPropertyNotify<SampleControl, &SampleControl::name_, nullptr>("Name", kNameDispid,
                                                                          VT_BSTR),
        DispFunction1<SampleControl, &SampleControl::Draw>("Draw", kDrawDispid, VT_I4),
    };
    return map;
  }
  // The argument list must match, in count, order and type, what Ping passes to FireEvent.
  static const AFX_EVENTMAP& EventMap() {
    static const AFX_EVENTMAP events = {
        {"Pinged", kPingedEvent, {{"count", VT_I4}, {"text", VT_BSTR}}}};
    return events;
  }
  const AFX_DISPMAP& GetDispatchMap() const override { return DispatchMap(); }
  const AFX_EVENTMAP& GetEventMap() const override { return EventMap(); }
  ITypeLib* GetTypeLib(LCID locale) override;
  HRESULT GetClassID(CLSID* clsid) override {
    if (clsid == nullptr) return E_POINTER;
    *clsid = kSampleClsid;
    return S_OK;
  }
  UINT GetUserTypeNameID() override { return 1; }
  // The caller gets a pointer to the array, so the array is static and outlives the call; count
  // must equal its length.
  const CLSID* GetPropPageIDs(ULONG& count) override {
    static const CLSID kPages[] = {kSamplePageClsid};
    count = 1;
    return kPages;
  }
  std::span<const AFX_OLEVERB_ENTRY> GetVerbMap() const override {
    static const AFX_OLEVERB_ENTRY kVerbs[] = {kAfxPropertiesVerb};
    return kVerbs;
  }

 private:
  // A modal dialog owned by the control's window: its edit's text becomes Name on OK.
  LONG AskName() {
    static const DialogTemplate kAsk = {
        .id = 120,
        .caption = "Ask",
        .style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
        .cx = 120,
        .cy = 50,
        .controls = {{.class_name = WC_EDIT,
                      .id = 100,
                      .style = WS_VISIBLE | WS_BORDER,
                      .x = 5,
                      .y = 5,
                      .cx = 110,
                      .cy = 12},
                     {.class_name = WC_BUTTON,
                      .id = IDOK,
                      .text = "OK",
                      .style = WS_VISIBLE | BS_DEFPUSHBUTTON,
                      .x = 5,
                      .y = 30,
                      .cx = 50,
                      .cy = 14}},
    };
    class AskDialog : public CDialog {
     public:
      AskDialog(CWnd* parent, CString* name) : CDialog(kAsk, parent), name_(name) {}
      // The 100 is the edit's id in kAsk, and the two must stay equal. The pointer leads to the
      // control's own name_, so AskName has nothing to copy back after DoModal.
      void DoDataExchange(CDataExchange* exchange) override { DDX_Text(exchange, 100, *name_); }

     private:
      CString* name_;
    };
    AskDialog dialog(this, &name_);
    return static_cast<LONG>(dialog.DoModal());
  }
  CString name_;

  BOOL Ping() {
    // Counted before firing, so the first Ping reports 1 and Count already holds that value when a
    // handler reads it.
    ++count_;
    VARIANT args[2];
    VariantInit(&args[0]);
    args[0].vt = VT_I4;
    args[0].lVal = count_;
    VariantInit(&args[1]);
    args[1].vt = VT_BSTR;
    args[1].bstrVal = com::BstrFromUtf8("pong");
    FireEvent(kPingedEvent, args);
    // Frees the BSTR made for this call, once the event has been fired. args[0] holds a plain
    // number and needs no clearing.
    VariantClear(&args[1]);
    return TRUE;
  }
  LONG count_ = 0;

  // Gives `count` one-pixel pictures, stretched, to its window and a child window of its own by
  // turns, as a video control gives one for every decoded picture.
  void Draw(LONG count) {
    if (m_hWnd == nullptr) return;
    // The child dies with the control's window, so a handle kept from an earlier window can be
    // stale. IsWindow detects that, and a new child is made under the current window.
    if (picture_child_ == nullptr || !::IsWindow(picture_child_)) {
      picture_child_ = ::CreateWindowEx(0, WC_STATIC, "", WS_CHILD | WS_VISIBLE, 0, 0, 8, 8, m_hWnd,
                                        nullptr, nullptr, nullptr);
    }
    static const uint32_t kPixel = 0x00336699;
    const BITMAPINFO info = RgbDibInfo(1, 1, 32);
    for (LONG i = 0; i < count; ++i) {
      // Even turns draw to the control's window and odd ones to the child: a count of 3 gives
      // window, child, window. If the child could not be created, every picture goes to the
      // control's window.
      const HWND target = i % 2 == 0 || picture_child_ == nullptr ? m_hWnd : picture_child_;
      const HDC dc = ::GetDC(target);
      ::StretchDIBits(dc, 0, 0, 8, 8, 0, 0, 1, 1, &kPixel, &info, DIB_RGB_COLORS, SRCCOPY);
      ::ReleaseDC(target, dc);
    }
  }
  HWND picture_child_ = nullptr;  // a child of the control's window, destroyed with it
};

std::vector<AFX_TYPE_DESC> DescribeSample() {
  return {AfxDescribeDispatchMap(SampleControl::DispatchMap(), kSampleIid, "_DSample", ""),
          AfxDescribeEventMap(SampleControl::EventMap(), kSampleEventsIid, "_DSampleEvents", "")};
}
COleTypeLibrary g_library(kSampleLibid, 1, 0, "SampleLib", "Sample control module", "",
                          &DescribeSample);

// Defined after the class because g_library needs DescribeSample, which in turn needs the complete
// SampleControl. The locale makes no difference to the result.
ITypeLib* SampleControl::GetTypeLib(LCID /*locale*/) { return &g_library; }

// The page: an edit showing the control's Name; a change marks the page changed, and applying
// it writes the edit's text to Name.
const DialogTemplate kPageTemplate = {
    .id = 130,
    .style = WS_CHILD,
    .cx = 120,
    .cy = 30,
    .controls = {{.class_name = WC_EDIT,
                  .id = kNameEdit,
                  .style = WS_VISIBLE | WS_BORDER,
                  .x = 5,
                  .y = 5,
                  .cx = 110,
                  .cy = 12}},
};

// name_ is the page's working copy: it is read from the control when the page opens, and the
// control keeps its old value until WriteName runs.
class SamplePage final : public COlePropertyPage {
 public:
  SamplePage() : COlePropertyPage(kPageTemplate, 200) {}

  BOOL OnInitDialog() override {
    // Read before the base class runs, because its OnInitDialog fills the edit from name_ through
    // DoDataExchange.
    name_ = ReadName();
    const BOOL result = COlePropertyPage::OnInitDialog();
    // Filling the edit can itself raise a change notification. filled_ stays false until that is
    // over, so a freshly opened page isn't marked as modified.
    filled_ = true;
    return result;
  }
  void DoDataExchange(CDataExchange* exchange) override {
    DDX_Text(exchange, kNameEdit, name_);
    // Must follow DDX_Text, which on saving has just put the edit's text in name_; in the other
    // order the control would get the previous text.
    if (exchange->m_bSaveAndValidate) WriteName();
    DDP_PostProcessing(exchange);
  }
  void OnNameChanged() {
    if (filled_) SetModifiedFlag(TRUE);
  }
  DECLARE_MESSAGE_MAP()

 private:
  // Works on the first object only, however many the page was given, and returns the pointer
  // without adding a reference.
  IDispatch* Control() const {
    return GetObjects().empty() ? nullptr : static_cast<IDispatch*>(GetObjects()[0]);
  }
  // Gives an empty name when there is no control, the call fails or the value isn't a BSTR. The
  // type is checked because bstrVal is meaningful only with VT_BSTR.
  CString ReadName() const {
    VARIANT value;
    VariantInit(&value);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    CString name;
    if (Control() != nullptr &&
        SUCCEEDED(Control()->Invoke(kNameDispid, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &value,
                                    nullptr, nullptr)) &&
        value.vt == VT_BSTR) {
      name = CString(com::Utf8FromBstr(value.bstrVal));
    }
    VariantClear(&value);
    return name;
  }
  void WriteName() {
    if (Control() == nullptr) return;
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_BSTR;
    value.bstrVal = com::BstrFromUtf8(name_.str());
    // Automation requires a property put to pass the new value as a named argument with this
    // DISPID, hence one argument and one name in params.
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params{&value, &named, 1, 1};
    Control()->Invoke(kNameDispid, IID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr,
                      nullptr);
    VariantClear(&value);
  }

  CString name_;
  bool filled_ = false;
};

BEGIN_MESSAGE_MAP(SamplePage, COlePropertyPage)
ON_EN_CHANGE(kNameEdit, &SamplePage::OnNameChanged)
END_MESSAGE_MAP()

class SamplePageFactory final : public COleObjectFactoryEx {
 public:
  SamplePageFactory()
      : COleObjectFactoryEx(
            kSamplePageClsid,
            []() -> IUnknown* {
              // Running out of memory gives a null result here instead of an exception.
              auto* page = new (std::nothrow) SamplePage();
              return page == nullptr ? nullptr : static_cast<IPropertyPage*>(page);
            },
            FALSE, "Sample.Page.1") {}
  BOOL UpdateRegistry(BOOL register_class) override {
    // The page is registered without a ProgID, so none is passed for removal.
    if (!register_class) return AfxOleUnregisterClass(m_clsid, nullptr);
    return AfxOleRegisterPropertyPageClass(AfxGetInstanceHandle(), m_clsid, 2);
  }
};

class SampleFactory final : public COleObjectFactoryEx {
 public:
  SampleFactory()
      : COleObjectFactoryEx(
            kSampleClsid,
            []() -> IUnknown* {
              auto* control = new (std::nothrow) SampleControl();
              return control == nullptr ? nullptr : static_cast<IDispatch*>(control);
            },
            FALSE, "Sample.Control.1") {}
  BOOL UpdateRegistry(BOOL register_class) override {
    if (!register_class) return AfxOleUnregisterClass(m_clsid, m_lpszProgID);
    // The first 1 is the string ID of the type name, as in GetUserTypeNameID. The closing 1, 0 is
    // the library version, which has to agree with g_library.
    return AfxOleRegisterControlClass(AfxGetInstanceHandle(), m_clsid, m_lpszProgID, 1, 1,
                                      afxRegApartmentThreading, 0, kSampleLibid, 1, 0);
  }
};
SampleFactory g_factory;
SamplePageFactory g_page_factory;

}  // namespace

STDAPI DllRegisterServer() {
  AFX_MANAGE_STATE(AfxGetStaticModuleState());
  // The type library goes first: if it fails, no class is registered, while a later class failure
  // leaves the library registered.
  if (!AfxOleRegisterTypeLib(AfxGetInstanceHandle(), kSampleLibid)) return SELFREG_E_TYPELIB;
  return COleObjectFactoryEx::UpdateRegistryAll(TRUE) ? S_OK : SELFREG_E_CLASS;
}

STDAPI DllUnregisterServer() {
  AFX_MANAGE_STATE(AfxGetStaticModuleState());
  // A failure here returns before the factories are asked to unregister, so the classes' entries
  // stay.
  if (!AfxOleUnregisterTypeLib(kSampleLibid, 1, 0)) return SELFREG_E_TYPELIB;
  return COleObjectFactoryEx::UpdateRegistryAll(FALSE) ? S_OK : SELFREG_E_CLASS;
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
  AFX_MANAGE_STATE(AfxGetStaticModuleState());
  return AfxDllGetClassObject(clsid, iid, object);
}

STDAPI DllCanUnloadNow() {
  AFX_MANAGE_STATE(AfxGetStaticModuleState());
  return AfxDllCanUnloadNow();
}
