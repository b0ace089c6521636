#pragma once
// CMovaniApp: the control library's module object, and its four exports.

#include "platform/afx/module.h"

class CMovaniApp final : public COleControlModule {
 public:
  CMovaniApp();
  BOOL InitInstance() override;
  int ExitInstance() override;
};

// The library's pictures and menus, registered at the first call.
HINSTANCE MovaniResourceModule();
