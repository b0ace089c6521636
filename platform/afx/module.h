#pragma once
// The control module: the per-library framework state, the module object, class factories
// and the helpers behind a control library's DllGetClassObject and DllCanUnloadNow.
//
// Each control library has its own module state, found from any address inside the
// library. The library's exported functions select it for the length of the call with
//   AFX_MANAGE_STATE(AfxGetStaticModuleState());
// and the framework's calls that act "for the module" (UpdateRegistryAll,
// AfxDllGetClassObject, CString::LoadString ...) use the selected one. Objects made by a
// factory count themselves in their module while they live, so DllCanUnloadNow can tell
// when the library is unused.

#include <atomic>
#include <string>
#include <vector>

#include "platform/afx/cstring.h"
#include "platform/base_types.h"
#include "platform/com/unknown.h"

#pragma GCC visibility push(default)

class COleObjectFactoryEx;
class COleControlModule;
class COleTypeLibrary;

struct AFX_STRING_RESOURCE {
  UINT id;
  const char* text;
};

struct AFX_MODULE_STATE {
  const void* base = nullptr;  // load address of the library
  std::string path;            // absolute path of the library file
  std::string loaded_name;     // the file's name as the loader knows it
  std::atomic<LONG> object_count{0};
  std::atomic<LONG> lock_count{0};
  // The rest is filled while the library's static objects are built and torn down; it is
  // read only after that, so it needs no lock.
  COleControlModule* app = nullptr;
  std::vector<COleObjectFactoryEx*> factories;  // in construction order
  std::vector<COleTypeLibrary*> type_libraries;
  const AFX_STRING_RESOURCE* strings = nullptr;
  size_t string_count = 0;
  bool initialized = false;
  bool init_failed = false;  // InitInstance returned FALSE: the library serves no class
  // The colours every dialog of the library paints with (SetDialogBkColor); without them
  // dialogs take the system's button-face and text colours.
  bool has_dialog_colors = false;
  COLORREF dialog_bk_color = 0;
  COLORREF dialog_text_color = 0;
};

// The state of the library that contains `address` (created on first use). Never null for
// an address inside a loaded library.
AFX_MODULE_STATE* AfxModuleStateOf(const void* address);
// The selected state, or nullptr outside any AFX_MANAGE_STATE scope.
AFX_MODULE_STATE* AfxGetModuleState();
// The selected module's load address as its instance handle.
HINSTANCE AfxGetInstanceHandle();
// Text of string resource `id` of the selected module, or nullptr.
const char* AfxFindStringResource(UINT id);

// The state of the library this expression is compiled into: the address of a function
// local to the caller's translation unit identifies the library.
#define AfxGetStaticModuleState() ::AfxModuleStateOf(reinterpret_cast<const void*>(+[]() {}))

class AfxManageStateGuard {
 public:
  explicit AfxManageStateGuard(AFX_MODULE_STATE* state);
  ~AfxManageStateGuard();
  AfxManageStateGuard(const AfxManageStateGuard&) = delete;
  AfxManageStateGuard& operator=(const AfxManageStateGuard&) = delete;

 private:
  AFX_MODULE_STATE* previous_;
};
#define AFX_MANAGE_STATE(state) ::AfxManageStateGuard afx_manage_state_guard_(state)

// Ends a library's module at its unload: the module object's ExitInstance, when InitInstance
// has run (a module that never started is not ended), and only once.
void AfxTermModule(AFX_MODULE_STATE* state);

// Written once in a control library, next to its module object: when the library is unloaded
// its module ends (AfxTermModule) before the library's static objects are destroyed, so
// ExitInstance still finds what InitInstance made, statics of the library included. (The
// module object's own destructor runs too late for that, and cannot reach a derived class's
// ExitInstance.) An ELF destructor function of the library runs before its C++ static
// objects are destroyed.
#define AFX_MODULE_EXIT_AT_UNLOAD()                         \
  [[gnu::destructor]] static void AfxModuleExitAtUnload() { \
    ::AfxTermModule(AfxGetStaticModuleState());             \
  }

// Object and lock counts of the selected module.
void AfxOleLockApp();
void AfxOleUnlockApp();

// The library's module object: one static instance per control library.
class COleControlModule {
 public:
  COleControlModule();
  virtual ~COleControlModule();
  COleControlModule(const COleControlModule&) = delete;
  COleControlModule& operator=(const COleControlModule&) = delete;

  // Called once, at the first call into the library through its exports.
  virtual BOOL InitInstance();
  // Called when the module object is destroyed at unload.
  virtual int ExitInstance();

  // The library's string table (kept, not copied).
  void SetStringTable(const AFX_STRING_RESOURCE* strings, size_t count);
  // Background and text colour of every dialog of the library (and the controls on them).
  void SetDialogBkColor(COLORREF background, COLORREF text);
  AFX_MODULE_STATE* GetModuleState() const { return state_; }

 private:
  AFX_MODULE_STATE* state_;
};

using AfxCreateObjectFunction = IUnknown* (*)();

// A static class factory. Constructed at library load with the class's CLSID, a function
// that makes one object (holding one reference; nullptr when memory is short) and the
// ProgID. Not multi-instance: one factory serves every object of the class.
class COleObjectFactoryEx : public IClassFactory {
 public:
  COleObjectFactoryEx(REFCLSID clsid, AfxCreateObjectFunction create, BOOL multi_instance,
                      LPCSTR progid);
  virtual ~COleObjectFactoryEx();
  COleObjectFactoryEx(const COleObjectFactoryEx&) = delete;
  COleObjectFactoryEx& operator=(const COleObjectFactoryEx&) = delete;

  // Writes (TRUE) or removes (FALSE) the class's registry entries.
  virtual BOOL UpdateRegistry(BOOL register_class) = 0;
  // UpdateRegistry of every factory of the selected module, in construction order; stops
  // at the first FALSE and returns it (what was written before stays).
  static BOOL UpdateRegistryAll(BOOL register_class);

  REFCLSID GetClassID() const { return m_clsid; }
  LPCSTR GetProgID() const { return m_lpszProgID; }

  // IClassFactory. The factory is static: AddRef and Release keep no count.
  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override;
  HRESULT LockServer(BOOL lock) override;

 protected:
  CLSID m_clsid;
  AfxCreateObjectFunction m_create;
  BOOL m_bMultiInstance;
  LPCSTR m_lpszProgID;
  AFX_MODULE_STATE* m_module;
};

// Behind a control library's exports, with its module state selected:
// the factory of `clsid` (CLASS_E_CLASSNOTAVAILABLE when the module serves no such class, E_FAIL
// when its InitInstance failed, as a library that refuses to load),
HRESULT AfxDllGetClassObject(REFCLSID clsid, REFIID iid, void** object);
// S_OK when no object of the module lives and no lock is held, else S_FALSE.
HRESULT AfxDllCanUnloadNow();
// Registers the module's type library `libid` (SELFREG_E_TYPELIB on failure), then every class
// of the module (SELFREG_E_CLASS); S_OK when both succeed. What was written before a failure
// stays written.
HRESULT AfxDllRegisterServer(REFGUID libid);
// Unregisters version `major`.`minor` of the type library, then every class, with the same
// results.
HRESULT AfxDllUnregisterServer(REFGUID libid, WORD major, WORD minor);

// The export declaration of a control library's four entry points.
#define STDAPI extern "C" __attribute__((visibility("default"))) HRESULT

// The four entry points every control library exports (AFX_CONTROL_MODULE_EXPORTS defines
// them), found by the loader by name: registration and unregistration of the library's type
// library and classes, its class factories, and whether it may be unloaded.
STDAPI DllRegisterServer();
STDAPI DllUnregisterServer();
STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** object);
STDAPI DllCanUnloadNow();

// Written once in a control library whose type library is `libid`, version `major`.`minor`:
// its four exports, each run with the library's own module state selected.
#define AFX_CONTROL_MODULE_EXPORTS(libid, major, minor)                 \
  STDAPI DllRegisterServer() {                                          \
    AFX_MANAGE_STATE(AfxGetStaticModuleState());                        \
    return ::AfxDllRegisterServer(libid);                               \
  }                                                                     \
  STDAPI DllUnregisterServer() {                                        \
    AFX_MANAGE_STATE(AfxGetStaticModuleState());                        \
    return ::AfxDllUnregisterServer(libid, major, minor);               \
  }                                                                     \
  STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) { \
    AFX_MANAGE_STATE(AfxGetStaticModuleState());                        \
    return ::AfxDllGetClassObject(clsid, iid, object);                  \
  }                                                                     \
  STDAPI DllCanUnloadNow() {                                            \
    AFX_MANAGE_STATE(AfxGetStaticModuleState());                        \
    return ::AfxDllCanUnloadNow();                                      \
  }

#pragma GCC visibility pop
