// A small control library for the container's tests: one control whose method fires an
// event and another that asks for a name in a modal dialog, registered the way every control
// library registers itself.

#include <new>

#include "platform/afx/module.h"
#include "platform/afx/ole_control.h"
#include "platform/afx/registration.h"
#include "platform/afx/type_library.h"
#include "platform/controls/controls.h"
#include "platform/dialogs/dialog.h"

namespace {

constexpr CLSID kSampleClsid = {
    0x5E0C1A2B, 0x3D4E, 0x4F50, {0x81, 0x92, 0xA3, 0xB4, 0xC5, 0xD6, 0xE7, 0x01}};
constexpr IID kSampleIid = {
    0x5E0C1A2B, 0x3D4E, 0x4F50, {0x81, 0x92, 0xA3, 0xB4, 0xC5, 0xD6, 0xE7, 0x02}};
constexpr IID kSampleEventsIid = {
    0x5E0C1A2B, 0x3D4E, 0x4F50, {0x81, 0x92, 0xA3, 0xB4, 0xC5, 0xD6, 0xE7, 0x03}};
constexpr GUID kSampleLibid = {
    0x5E0C1A2B, 0x3D4E, 0x4F50, {0x81, 0x92, 0xA3, 0xB4, 0xC5, 0xD6, 0xE7, 0x04}};
constexpr DISPID kPingedEvent = 5;

constexpr AFX_STRING_RESOURCE kStrings[] = {{1, "Sample Control"}};

class SampleModule final : public COleControlModule {
 public:
  SampleModule() { SetStringTable(kStrings, std::size(kStrings)); }
};
SampleModule theModule;

class SampleControl final : public COleControl {
 public:
  SampleControl() { InitializeIIDs(&kSampleIid, &kSampleEventsIid); }

  static const AFX_DISPMAP& DispatchMap() {
    static const AFX_DISPMAP map = {
        DispPropertyNotify<SampleControl, &SampleControl::count_, nullptr>("Count", 1, VT_I4),
        DispFunction<SampleControl, &SampleControl::Ping>("Ping", 2, VT_BOOL),
        DispFunction<SampleControl, &SampleControl::AskName>("AskName", 3, VT_I4),
        DispPropertyNotify<SampleControl, &SampleControl::name_, nullptr>("Name", 4, VT_BSTR),
    };
    return map;
  }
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
      void DoDataExchange(CDataExchange* exchange) override { DDX_Text(exchange, 100, *name_); }

     private:
      CString* name_;
    };
    AskDialog dialog(this, &name_);
    return static_cast<LONG>(dialog.DoModal());
  }
  CString name_;

  BOOL Ping() {
    ++count_;
    VARIANT args[2];
    VariantInit(&args[0]);
    args[0].vt = VT_I4;
    args[0].lVal = count_;
    VariantInit(&args[1]);
    args[1].vt = VT_BSTR;
    args[1].bstrVal = com::BstrFromUtf8("pong");
    FireEvent(kPingedEvent, args);
    VariantClear(&args[1]);
    return TRUE;
  }
  LONG count_ = 0;
};

std::vector<AFX_TYPE_DESC> DescribeSample() {
  return {AfxDescribeDispatchMap(SampleControl::DispatchMap(), kSampleIid, "_DSample", ""),
          AfxDescribeEventMap(SampleControl::EventMap(), kSampleEventsIid, "_DSampleEvents", "")};
}
COleTypeLibrary g_library(kSampleLibid, 1, 0, "SampleLib", "Sample control module", "",
                          &DescribeSample);

ITypeLib* SampleControl::GetTypeLib(LCID /*locale*/) { return &g_library; }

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
    return AfxOleRegisterControlClass(AfxGetInstanceHandle(), m_clsid, m_lpszProgID, 1, 1,
                                      afxRegApartmentThreading, 0, kSampleLibid, 1, 0);
  }
};
SampleFactory g_factory;

}  // namespace

STDAPI DllRegisterServer() {
  AFX_MANAGE_STATE(AfxGetStaticModuleState());
  if (!AfxOleRegisterTypeLib(AfxGetInstanceHandle(), kSampleLibid)) return SELFREG_E_TYPELIB;
  return COleObjectFactoryEx::UpdateRegistryAll(TRUE) ? S_OK : SELFREG_E_CLASS;
}

STDAPI DllUnregisterServer() {
  AFX_MANAGE_STATE(AfxGetStaticModuleState());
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
