#pragma once
// CKavrinApp: the pull DVR control library's module object and its four exports, and the
// state that every control of the process shares (sound devices, converters, recorders).

#include <mutex>

#include "platform/afx/module.h"
#include "platform/sockets/winsock.h"
#include "pull_dvr_viewer/sound/audio_shared.h"

// What the library's controls share in one process. One owner (the module object), one lock.
struct KavrinProcessState {
  std::mutex lock;
  // The module's start of the sockets library: made at every module start, ended at its exit.
  platform::WinsockModuleStart sockets;
  int wave_in_device = -1;     // guarded by lock; -1: the wave mapper
  int microphone_enabled = 1;  // guarded by lock
  // The audio session's queues and flags: guarded by their own lock.
  kavrin::AudioShared audio;
};

class CKavrinApp final : public COleControlModule {
 public:
  CKavrinApp();
  // At every module start: Windows Sockets 2.0 (unless the module's start is made), the
  // dialog colours, the recorders, the GSM converters, the sound state and the
  // safe-for-scripting key.
  BOOL InitInstance() override;
  // Ends what InitInstance started, so that a module loaded again starts it all again (at
  // unload too).
  int ExitInstance() override;

  KavrinProcessState& process_state() { return state_; }

 private:
  KavrinProcessState state_;
};

CKavrinApp& KavrinApp();
// The library's pictures (toolbox bitmap, sound icons), registered at the first call.
HINSTANCE KavrinResourceModule();
