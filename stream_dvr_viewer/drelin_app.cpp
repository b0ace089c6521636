#include "stream_dvr_viewer/drelin_app.h"

#include <string>

#include "platform/com/categories.h"
#include "platform/gdi/resources.h"
#include "platform/host_services/host_services.h"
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

// Module-wide: made by InitInstance, ended by ExitInstance.
platform::WinsockModuleStart g_sockets;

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
  WORD reported = 0;
  if (g_sockets.Start(kModuleSocketsVersion, &reported) != 0) {
    if (reported != kModuleSocketsVersion) {
      MessageBox(nullptr, "Incorrect version of WS2_32.dll found", "Error", MB_OK);
    }
    // NOTE: no WSACleanup: the failed start started nothing, and a cleanup would end another
    // module's start.
    return FALSE;
  }
  (void)com::CreateImplementedCategoryKey(CLSID_DrelinCtrl, CATID_SafeForScripting);
  return result;
}

int CDrelinApp::ExitInstance() {
  g_sockets.End();
  return COleControlModule::ExitInstance();
}

AFX_CONTROL_MODULE_EXPORTS(LIBID_DRELINV2Lib, kDrelinVersionMajor, kDrelinVersionMinor)
