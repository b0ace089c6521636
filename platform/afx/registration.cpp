/*
 * Writes and removes the registry entries of a library's classes and type library.
 * AfxDllRegisterServer registers the type library and then has the class factories register
 * themselves, which leads back to the class functions here; AfxDllUnregisterServer follows the
 * same order. Paths and names come from the module state that belongs to the instance handle, and
 * the interface list from the module's COleTypeLibrary. Work stops at the first failure without
 * undoing earlier writes, but existing keys are reopened and absent ones count as deleted, so a
 * run can be repeated.
 */
#include "platform/afx/registration.h"

#include <string>

#include "platform/afx/module.h"
#include "platform/afx/type_library.h"
#include "platform/registry/registry.h"

namespace {

// The PSDispatch proxy class that dispatch interfaces name as their marshaller.
constexpr GUID kProxyStubDispatch = {
    0x00020420, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// Creates HKEY_CLASSES_ROOT\<path> and, when `value_name` is given, sets that value (""
// for the default value) to `text`.
bool SetKey(const std::string& path, const char* value_name, const std::string& text) {
  HKEY key = nullptr;
  // RegCreateKeyEx also makes missing parent keys and opens a key that already exists, so
  // registering again overwrites the old values.
  if (RegCreateKeyEx(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                     KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS) {
    return false;
  }
  bool ok = true;
  if (value_name != nullptr) {
    // A REG_SZ size includes the terminating zero: "Free" is written as 5 bytes.
    ok = RegSetValueEx(key, value_name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>(text.size() + 1)) == ERROR_SUCCESS;
  }
  RegCloseKey(key);
  return ok;
}

bool DeleteTree(const std::string& path) {
  LONG status = RegDeleteTree(HKEY_CLASSES_ROOT, path.c_str());
  return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}

// Deletes an empty key; keeps it when it still has subkeys.
bool DeleteIfEmpty(const std::string& path) {
  LONG status = RegDeleteKey(HKEY_CLASSES_ROOT, path.c_str());
  // ERROR_ACCESS_DENIED is how the refusal to delete a key with subkeys arrives, so it counts as
  // success here.
  return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND || status == ERROR_ACCESS_DENIED;
}

AFX_MODULE_STATE* ModuleOf(HINSTANCE instance) {
  // The current module is tried first; the general lookup runs only when the handle belongs to
  // another module.
  AFX_MODULE_STATE* state = AfxGetModuleState();
  if (state != nullptr && state->base == instance) return state;
  return AfxModuleStateOf(instance);
}

std::string ModulePath(HINSTANCE instance) {
  AFX_MODULE_STATE* state = ModuleOf(instance);
  return state != nullptr ? state->path : std::string();
}

std::string LoadText(HINSTANCE instance, UINT id) {
  AFX_MODULE_STATE* state = ModuleOf(instance);
  AFX_MANAGE_STATE(state);
  // A missing string resource gives an empty name, and registration carries on with it.
  const char* text = AfxFindStringResource(id);
  return text != nullptr ? text : "";
}

std::string Version(WORD major, WORD minor) {
  // Plain decimal without padding, so 1 and 0 give "1.0". Registering and unregistering both build
  // their key names here and must keep agreeing.
  return std::to_string(major) + "." + std::to_string(minor);
}

bool RegisterServerClass(HINSTANCE instance, REFCLSID clsid, UINT type_name_id, int flags,
                         std::string* class_key) {
  std::string path = ModulePath(instance);
  // Without a module path InprocServer32 would have nothing to point at, so this gives up before
  // the first write.
  if (path.empty()) return false;
  *class_key = "CLSID\\" + com::GuidToString(clsid);
  if (!SetKey(*class_key, "", LoadText(instance, type_name_id))) return false;
  if (!SetKey(*class_key + "\\InprocServer32", "", path)) return false;
  // Free threading wins when both flags are set: flags 0x0002 | 0x0004 give "Free". With neither
  // flag the ThreadingModel value is left out.
  const char* model = (flags & afxRegFreeThreading) != 0        ? "Free"
                      : (flags & afxRegApartmentThreading) != 0 ? "Apartment"
                                                                : nullptr;
  if (model != nullptr && !SetKey(*class_key + "\\InprocServer32", "ThreadingModel", model)) {
    return false;
  }
  return true;
}

}  // namespace

BOOL AfxOleRegisterTypeLib(HINSTANCE instance, REFGUID libid, LPCSTR file_name, LPCSTR help_dir) {
  AFX_MODULE_STATE* module = ModuleOf(instance);
  COleTypeLibrary* library = COleTypeLibrary::Find(module, libid);
  // Find returns null for a null module, so `module` can be used without a check after this line.
  if (library == nullptr) return FALSE;
  std::string path = file_name != nullptr ? file_name : module->path;
  // The default help directory is the path up to and including its last slash: "/opt/x/a.so" gives
  // "/opt/x/". Without a slash rfind returns npos, npos + 1 wraps to 0 and the directory is empty.
  std::string directory = help_dir != nullptr ? help_dir : path.substr(0, path.rfind('/') + 1);
  std::string libid_text = com::GuidToString(libid);
  std::string version = Version(library->major(), library->minor());
  std::string base = "TypeLib\\" + libid_text + "\\" + version;
  if (!SetKey(base, "", library->help()) || !SetKey(base + "\\0\\linux", "", path) ||
      !SetKey(base + "\\FLAGS", "", "0") || !SetKey(base + "\\HELPDIR", "", directory)) {
    return FALSE;
  }
  for (const AFX_TYPE_DESC& type : library->Types()) {
    // Control classes in the description are skipped here; their keys are written by
    // AfxOleRegisterControlClass.
    if (type.kind != TKIND_DISPATCH) continue;
    std::string key = "Interface\\" + com::GuidToString(type.guid);
    if (!SetKey(key, "", type.name) ||
        !SetKey(key + "\\ProxyStubClsid32", "", com::GuidToString(kProxyStubDispatch)) ||
        !SetKey(key + "\\TypeLib", "", libid_text) ||
        !SetKey(key + "\\TypeLib", "Version", version)) {
      return FALSE;
    }
  }
  return TRUE;
}

BOOL AfxOleUnregisterTypeLib(REFGUID libid, WORD major, WORD minor, LCID /*locale*/) {
  std::string libid_text = com::GuidToString(libid);
  AFX_MODULE_STATE* module = AfxGetModuleState();
  // The interface ids are known only from the described library, looked up in the current module.
  // When it is not found, the Interface keys are left alone and just the TypeLib keys go.
  if (COleTypeLibrary* library = COleTypeLibrary::Find(module, libid); library != nullptr) {
    for (const AFX_TYPE_DESC& type : library->Types()) {
      if (type.kind == TKIND_DISPATCH &&
          !DeleteTree("Interface\\" + com::GuidToString(type.guid))) {
        return FALSE;
      }
    }
  }
  // The version must be the one that was registered; 1 and 0 remove "1.0" only. The LIBID key
  // above it goes only when no other version remains under it.
  if (!DeleteTree("TypeLib\\" + libid_text + "\\" + Version(major, minor))) return FALSE;
  return DeleteIfEmpty("TypeLib\\" + libid_text) ? TRUE : FALSE;
}

BOOL AfxOleRegisterControlClass(HINSTANCE instance, REFCLSID clsid, LPCSTR progid,
                                UINT type_name_id, UINT bitmap_id, int flags, DWORD misc_status,
                                REFGUID libid, WORD major, WORD minor) {
  std::string class_key;
  if (!RegisterServerClass(instance, clsid, type_name_id, flags, &class_key)) return FALSE;
  std::string type_name = LoadText(instance, type_name_id);
  // A null ProgID skips both directions of the link: the class's ProgID subkey and the ProgID key
  // with its CLSID.
  if (progid != nullptr) {
    if (!SetKey(class_key + "\\ProgID", "", progid) || !SetKey(progid, "", type_name) ||
        !SetKey(std::string(progid) + "\\CLSID", "", com::GuidToString(clsid))) {
      return FALSE;
    }
  }
  // The null value name creates the Control key without a value; its presence alone marks the
  // class as a control.
  if (!SetKey(class_key + "\\Control", nullptr, "") ||
      !SetKey(class_key + "\\ToolboxBitmap32", "",
              ModulePath(instance) + ", " + std::to_string(bitmap_id)) ||
      !SetKey(class_key + "\\MiscStatus", "", "0") ||
      !SetKey(class_key + "\\MiscStatus\\1", "", std::to_string(misc_status)) ||
      !SetKey(class_key + "\\TypeLib", "", com::GuidToString(libid)) ||
      !SetKey(class_key + "\\Version", "", Version(major, minor))) {
    return FALSE;
  }
  return TRUE;
}

BOOL AfxOleRegisterPropertyPageClass(HINSTANCE instance, REFCLSID clsid, UINT type_name_id,
                                     int flags) {
  std::string class_key;
  return RegisterServerClass(instance, clsid, type_name_id, flags, &class_key) ? TRUE : FALSE;
}

BOOL AfxOleUnregisterClass(REFCLSID clsid, LPCSTR progid) {
  if (!DeleteTree("CLSID\\" + com::GuidToString(clsid))) return FALSE;
  // An empty ProgID is skipped because an empty path would name HKEY_CLASSES_ROOT itself instead
  // of a key below it.
  if (progid != nullptr && *progid != 0 && !DeleteTree(progid)) return FALSE;
  return TRUE;
}

HRESULT AfxDllRegisterServer(REFGUID libid) {
  // The two error codes tell the caller which half failed. When the type library fails, the
  // classes are not attempted.
  if (!AfxOleRegisterTypeLib(AfxGetInstanceHandle(), libid)) return SELFREG_E_TYPELIB;
  if (!COleObjectFactoryEx::UpdateRegistryAll(TRUE)) return SELFREG_E_CLASS;
  return NOERROR;
}

HRESULT AfxDllUnregisterServer(REFGUID libid, WORD major, WORD minor) {
  if (!AfxOleUnregisterTypeLib(libid, major, minor)) return SELFREG_E_TYPELIB;
  if (!COleObjectFactoryEx::UpdateRegistryAll(FALSE)) return SELFREG_E_CLASS;
  return NOERROR;
}
