#include "camera_viewer/movani_app.h"

#include "camera_viewer/movani_ids.h"
#include "platform/afx/registration.h"
#include "platform/version/version_info.h"

namespace {
constexpr AFX_STRING_RESOURCE kStrings[] = {
    {IDS_MOVANI, "Tarnix Control"},
    {IDS_MOVANI_PPG, "Tarnix Property Page"},
    {IDS_MOVANI_PPG_CAPTION, "General"},
};
}  // namespace

// The library file's version block, in English (United States), UTF-16.
PLATFORM_VERSION_RESOURCE(platform::VersionResource<3>{
    .file_version = {5, 0, 0, 4125},
    .product_version = {5, 0, 0, 4125},
    .language = 0x0409,
    .code_page = 1200,
    .strings = {{{"FileDescription", "Tarnix ActiveX Control Module"},
                 {"InternalName", "Tarnix"},
                 {"ProductName", "Tarnix ActiveX Control Module"}}}})

// Built at library load, before the two class factories.
CMovaniApp theApp;
AFX_MODULE_EXIT_AT_UNLOAD()

CMovaniApp::CMovaniApp() { SetStringTable(kStrings, std::size(kStrings)); }

BOOL CMovaniApp::InitInstance() {
  // The library's pictures are there from its start, as a library's resources are.
  MovaniResourceModule();
  return COleControlModule::InitInstance();
}

int CMovaniApp::ExitInstance() { return COleControlModule::ExitInstance(); }

STDAPI DllRegisterServer() {
  AFX_MANAGE_STATE(AfxGetStaticModuleState());
  if (!AfxOleRegisterTypeLib(AfxGetInstanceHandle(), LIBID_MOVANILib)) return SELFREG_E_TYPELIB;
  if (!COleObjectFactoryEx::UpdateRegistryAll(TRUE)) return SELFREG_E_CLASS;
  return NOERROR;
}

STDAPI DllUnregisterServer() {
  AFX_MANAGE_STATE(AfxGetStaticModuleState());
  if (!AfxOleUnregisterTypeLib(LIBID_MOVANILib, kMovaniVersionMajor, kMovaniVersionMinor)) {
    return SELFREG_E_TYPELIB;
  }
  if (!COleObjectFactoryEx::UpdateRegistryAll(FALSE)) return SELFREG_E_CLASS;
  return NOERROR;
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
  AFX_MANAGE_STATE(AfxGetStaticModuleState());
  return AfxDllGetClassObject(clsid, iid, object);
}

STDAPI DllCanUnloadNow() {
  AFX_MANAGE_STATE(AfxGetStaticModuleState());
  return AfxDllCanUnloadNow();
}
