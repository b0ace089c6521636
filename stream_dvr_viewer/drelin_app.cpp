#include "stream_dvr_viewer/drelin_app.h"

#include <string>

#include "platform/afx/registration.h"
#include "platform/com/categories.h"
#include "platform/gdi/resources.h"
#include "platform/host_services/host_services.h"
#include "platform/registry/registry.h"
#include "platform/sockets/winsock.h"
#include "platform/version/version_info.h"
#include "stream_dvr_viewer/drelin_ids.h"
#include "stream_dvr_viewer/registry_marks.h"

namespace {

constexpr AFX_STRING_RESOURCE kStrings[] = {
    {IDS_DRELIN, "DrelinV2 Control"},
    {IDS_DRELIN_PPG, "Drelin Property Page"},
    {IDS_DRELIN_PPG_CAPTION, "General"},
};

constexpr WORD kModuleSocketsVersion = 0x0002;  // 2.0

// Module-wide: set while the module has not started Windows Sockets; cleared by the start
// in InitInstance and set again when ExitInstance ends it.
bool g_sockets_not_started = true;

std::string CategoriesKey() {
  return "CLSID\\" + com::GuidToString(CLSID_DrelinCtrl) + "\\Implemented Categories";
}

}  // namespace

// The library file's version block; "OLESelfRegister" tells that the file registers itself.
// Its language is English (United States), UTF-16.
PLATFORM_VERSION_RESOURCE(platform::VersionResource<7>{
    .file_version = {2, 1, 0, 2},
    .product_version = {2, 1, 0, 2},
    .language = 0x0409,
    .code_page = 1200,
    .strings = {{{"FileDescription", "Drelin ActiveX Control Module"},
                 {"FileVersion", "2, 1, 0, 2"},
                 {"InternalName", "Drelin"},
                 {"OriginalFilename", "Drelin.OCX"},
                 {"ProductName", "Drelin ActiveX Control Module"},
                 {"ProductVersion", "2, 1, 0, 2"},
                 {"OLESelfRegister", ""}}}})

// Built at library load, before the two class factories.
CDrelinApp theApp;
AFX_MODULE_EXIT_AT_UNLOAD()

void RegisterDrelinPictures(HINSTANCE module);  // generated from stream_dvr_viewer/resources

HINSTANCE DrelinResourceModule() {
  static HINSTANCE module = [] {
    HINSTANCE registered = platform::RegisterResourceModule("Drelin");
    RegisterDrelinPictures(registered);
    return registered;
  }();
  return module;
}

CDrelinApp::CDrelinApp() { SetStringTable(kStrings, std::size(kStrings)); }

BOOL CDrelinApp::InitInstance() {
  const BOOL result = COleControlModule::InitInstance();
  // The library's pictures are there from its start, as a library's resources are.
  DrelinResourceModule();
  const std::string product = com::GuidToString(CATID_DrelinProduct);
  SetRegistryString(CategoriesKey(), product, "1");
  SetRegistryString(CategoriesKey() + "\\" + product, product, "1");
  if (g_sockets_not_started) {
    WSADATA data;
    if (WSAStartup(kModuleSocketsVersion, &data) != 0) {
      if (data.wVersion != kModuleSocketsVersion) {
        MessageBox(nullptr, "Incorrect version of WS2_32.dll found", "Error", MB_OK);
      }
      // NOTE: no WSACleanup here: the failed start started nothing, and a cleanup would end
      // another module's start.
      return FALSE;
    }
    g_sockets_not_started = false;
  }
  HKEY key = nullptr;
  const std::string safe = CategoriesKey() + "\\" + com::GuidToString(CATID_SafeForScripting);
  if (RegCreateKeyEx(HKEY_CLASSES_ROOT, safe.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                     KEY_ALL_ACCESS, nullptr, &key, nullptr) == ERROR_SUCCESS) {
    RegCloseKey(key);
  }
  return result;
}

int CDrelinApp::ExitInstance() {
  if (!g_sockets_not_started) {
    WSACleanup();
    g_sockets_not_started = true;
  }
  return COleControlModule::ExitInstance();
}

STDAPI DllRegisterServer() {
  AFX_MANAGE_STATE(AfxGetStaticModuleState());
  if (!AfxOleRegisterTypeLib(AfxGetInstanceHandle(), LIBID_DRELINV2Lib)) return SELFREG_E_TYPELIB;
  if (!COleObjectFactoryEx::UpdateRegistryAll(TRUE)) return SELFREG_E_CLASS;
  return NOERROR;
}

STDAPI DllUnregisterServer() {
  AFX_MANAGE_STATE(AfxGetStaticModuleState());
  if (!AfxOleUnregisterTypeLib(LIBID_DRELINV2Lib, kDrelinVersionMajor, kDrelinVersionMinor)) {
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
