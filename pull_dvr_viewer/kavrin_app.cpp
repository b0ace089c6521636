#include "pull_dvr_viewer/kavrin_app.h"

#include <string>

#include "platform/afx/registration.h"
#include "platform/com/categories.h"
#include "platform/gdi/resources.h"
#include "platform/host_services/host_services.h"
#include "platform/registry/registry.h"
#include "platform/sockets/winsock.h"
#include "pull_dvr_viewer/kavrin_ids.h"
#include "pull_dvr_viewer/recorder/avi_recorder.h"
#include "pull_dvr_viewer/sound/sound_and_recording.h"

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
  bool wrong_version = false;
  {
    std::lock_guard lock(state_.lock);
    if (state_.sockets_pending == 1) {
      WSADATA data;
      if (WSAStartup(kSocketsVersion, &data) == 0) {
        state_.sockets_started = true;
      } else {
        // NOTE: a failed start is not followed by WSACleanup: it started nothing, and the
        // cleanup would end another module's start in the process.
        wrong_version = data.wVersion != kSocketsVersion;
      }
      state_.sockets_pending = 0;
    }
  }
  if (wrong_version) MessageBox(nullptr, "Incorrect version of Winsock.dll found", "Error", MB_OK);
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
  const std::string path = "CLSID\\" + com::GuidToString(CLSID_KavrinCtrl) +
                           "\\Implemented Categories\\" + com::GuidToString(CATID_SafeForScripting);
  HKEY key = nullptr;
  if (RegCreateKeyEx(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                     nullptr) == ERROR_SUCCESS) {
    RegCloseKey(key);
  }
  return base;
}

int CKavrinApp::ExitInstance() {
  {
    std::lock_guard lock(state_.lock);
    // NOTE: only the start InitInstance made is ended.
    if (state_.sockets_started) WSACleanup();
    state_.sockets_started = false;
    state_.sockets_pending = 1;
  }
  ExitRecorders();
  CloseGsmDecoder();
  CloseGsmEncoder();
  {
    std::lock_guard lock(state_.lock);
    state_.play_staging_buffer.clear();
    state_.play_staging_buffer.shrink_to_fit();
  }
  return COleControlModule::ExitInstance();
}

STDAPI DllRegisterServer() {
  AFX_MANAGE_STATE(AfxGetStaticModuleState());
  if (!AfxOleRegisterTypeLib(AfxGetInstanceHandle(), LIBID_KAVRINLib)) return SELFREG_E_TYPELIB;
  if (!COleObjectFactoryEx::UpdateRegistryAll(TRUE)) return SELFREG_E_CLASS;
  return NOERROR;
}

STDAPI DllUnregisterServer() {
  AFX_MANAGE_STATE(AfxGetStaticModuleState());
  if (!AfxOleUnregisterTypeLib(LIBID_KAVRINLib, kKavrinVersionMajor, kKavrinVersionMinor)) {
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
