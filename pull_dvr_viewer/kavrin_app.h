#pragma once
// CKavrinApp: the pull DVR control library's module object and its four exports, and the
// state that every control of the process shares (sound devices, converters, recorders).

#include <mutex>
#include <vector>

#include "platform/afx/module.h"
#include "pull_dvr_viewer/sound/audio_shared.h"

// What the library's controls share in one process. One owner (the module object), one lock.
struct KavrinProcessState {
  std::mutex lock;
  // 1 while the sockets library is to be started at the next module start.
  int sockets_pending = 1;  // guarded by lock
  // Whether that start succeeded: the module's exit ends only a start it made.
  bool sockets_started = false;              // guarded by lock
  int wave_in_device = -1;                   // guarded by lock; -1: the wave mapper
  int microphone_enabled = 1;                // guarded by lock
  std::vector<uint8_t> play_staging_buffer;  // guarded by lock
  // The audio session's queues and flags: guarded by their own lock.
  kavrin::AudioShared audio;
};

class CKavrinApp final : public COleControlModule {
 public:
  CKavrinApp();
  // At every module start: Windows Sockets 2.0 (while the sockets-pending flag is set), the
  // dialog colours, the recorders, the GSM converters, the sound state and the
  // safe-for-scripting key.
  BOOL InitInstance() override;
  // Ends what InitInstance started and sets the sockets-pending flag again (at unload too).
  int ExitInstance() override;

  KavrinProcessState& process_state() { return state_; }

 private:
  KavrinProcessState state_;
};

CKavrinApp& KavrinApp();
// The library's pictures (toolbox bitmap, sound icons), registered at the first call.
HINSTANCE KavrinResourceModule();

// Registers the type library (SELFREG_E_TYPELIB on failure), then every class of the
// library (SELFREG_E_CLASS); S_OK when both succeed.
STDAPI DllRegisterServer();
// Unregisters the type library, then the classes, with the same results.
STDAPI DllUnregisterServer();
STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** object);
STDAPI DllCanUnloadNow();
