#pragma once
// Creating objects by class: the registry names the library that serves a class
// (HKEY_CLASSES_ROOT\CLSID\{...}\InprocServer32, an absolute path), the runtime loads it
// with dlopen and asks its DllGetClassObject export for the class factory. Classes the
// platform serves itself (the component-categories manager) need no registry entry.

#include <string>
#include <string_view>

#include "platform/base_types.h"
#include "platform/com/unknown.h"

#pragma GCC visibility push(default)

inline constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
inline constexpr DWORD CLSCTX_ALL = 0x17;

// The four exports of a control library.
using DllGetClassObjectFunction = HRESULT (*)(REFCLSID clsid, REFIID iid, void** object);
using DllCanUnloadNowFunction = HRESULT (*)();
using DllRegisterServerFunction = HRESULT (*)();
using DllUnregisterServerFunction = HRESULT (*)();

// The class factory of `clsid`: REGDB_E_CLASSNOTREG when the class is not registered,
// CO_E_DLLNOTFOUND when its library cannot be loaded (the loader's message goes to stderr),
// CO_E_ERRORINDLL when the library has no DllGetClassObject, or that export's result.
// A loaded library stays loaded until CoFreeUnusedLibraries finds it unused.
HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void* server_info, REFIID iid,
                         void** object);
// CoGetClassObject, then IClassFactory::CreateInstance.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object);
// HKEY_CLASSES_ROOT\<progid>\CLSID; REGDB_E_CLASSNOTREG (and GUID_NULL) when absent,
// CO_E_CLASSSTRING when its value is not a GUID.
HRESULT CLSIDFromProgID(LPCOLESTR progid, CLSID* clsid);
// Unloads every library the runtime loaded whose DllCanUnloadNow answers S_OK.
void CoFreeUnusedLibraries();

namespace com {
HRESULT ClsidFromProgId(std::string_view progid, CLSID* clsid);
}  // namespace com

#pragma GCC visibility pop
