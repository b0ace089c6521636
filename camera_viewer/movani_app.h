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

// Registers the type library (SELFREG_E_TYPELIB on failure), then every class of the
// library (SELFREG_E_CLASS); S_OK when both succeed. What was written before a failure
// stays written.
STDAPI DllRegisterServer();
// Unregisters the type library, then the classes, with the same results.
STDAPI DllUnregisterServer();
STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** object);
STDAPI DllCanUnloadNow();
