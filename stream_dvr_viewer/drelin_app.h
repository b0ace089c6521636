#pragma once
// CDrelinApp: the stream DVR viewer library's module object, and its four exports.

#include "platform/afx/module.h"

class CDrelinApp final : public COleControlModule {
 public:
  CDrelinApp();
  // At every load: the category marks under the control's class key, Windows Sockets 2.0
  // (the module does not load when it cannot start) and the safe-for-scripting key.
  BOOL InitInstance() override;
  // Ends the Windows Sockets start that InitInstance made, if it made one (at unload too).
  int ExitInstance() override;
};

// The library's pictures (toolbox bitmap, icon), registered at the first call.
HINSTANCE DrelinResourceModule();
