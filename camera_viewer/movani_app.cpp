#include "camera_viewer/movani_app.h"

#include "camera_viewer/movani_ids.h"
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

AFX_CONTROL_MODULE_EXPORTS(LIBID_MOVANILib, kMovaniVersionMajor, kMovaniVersionMinor)
