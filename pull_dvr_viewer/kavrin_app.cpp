#include "pull_dvr_viewer/kavrin_app.h"

#include <string>

#include "platform/com/categories.h"
#include "platform/gdi/resources.h"
#include "platform/host_services/host_services.h"
#include "platform/sockets/winsock.h"
#include "pull_dvr_viewer/kavrin_ids.h"
#include "pull_dvr_viewer/recorder/avi_recorder.h"
#include "pull_dvr_viewer/sound/shared_gsm_converters.h"

namespace {
constexpr WORD kSocketsVersion = 0x0002;  // 2.0

constexpr AFX_STRING_RESOURCE kStrings[] = {
    {IDS_KAVRIN, "Kavrin Control"},
    {IDS_KAVRIN_PPG, "Kavrin Property Page"},
    {IDS_KAVRIN_PPG_CAPTION, "General"},
    {IDS_AUDIO_BUSY, "伺服器音頻傳輸忙線中"},
};
}  // namespace

// Built at library load, before the two class factories.
CKavrinApp theApp;
AFX_MODULE_EXIT_AT_UNLOAD()

CKavrinApp& KavrinApp() { return theApp; }

void RegisterKavrinPictures(HINSTANCE module);  // generated from pull_dvr_viewer/resources

HINSTANCE KavrinResourceModule() {
  static HINSTANCE module = [] {
    HINSTANCE registered = platform::RegisterResourceModule("Kavrin");
    RegisterKavrinPictures(registered);
    return registered;
  }();
  return module;
}

CKavrinApp::CKavrinApp() { SetStringTable(kStrings, std::size(kStrings)); }

BOOL CKavrinApp::InitInstance() {
  const BOOL base = COleControlModule::InitInstance();
  // A failed start leaves the module loaded: every connection then fails. NOTE: it is not
  // followed by WSACleanup, which would end another module's start in the process.
  WORD reported = kSocketsVersion;
  if (state_.sockets.Start(kSocketsVersion, &reported) != 0 && reported != kSocketsVersion) {
    MessageBox(nullptr, "Incorrect version of Winsock.dll found", "Error", MB_OK);
  }
  KavrinResourceModule();
  if (base) {
    // Every dialog of the library paints on black with white text.
    SetDialogBkColor(RGB(0, 0, 0), RGB(255, 255, 255));
    InitRecorders();
  }
  OpenGsmDecoder();
  OpenGsmEncoder();
  {
    std::lock_guard lock(state_.lock);
    state_.wave_in_device = -1;
    state_.microphone_enabled = 1;
  }
  // Safe for scripting, written at every module start whether or not the control was
  // registered; the result is not checked.
  (void)com::CreateImplementedCategoryKey(CLSID_KavrinCtrl, CATID_SafeForScripting);
  return base;
}

int CKavrinApp::ExitInstance() {
  state_.sockets.End();
  ExitRecorders();
  CloseGsmDecoder();
  CloseGsmEncoder();
  return COleControlModule::ExitInstance();
}

AFX_CONTROL_MODULE_EXPORTS(LIBID_KAVRINLib, kKavrinVersionMajor, kKavrinVersionMinor)
