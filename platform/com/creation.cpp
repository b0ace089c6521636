/*
 * Turns a class identifier or a ProgID into a live object. A ProgID is first resolved to a CLSID
 * through the registry; the CLSID then leads to a built-in factory or to a library path, and the
 * library's export supplies the factory that makes the object. Loaded libraries are shared through
 * one map under one mutex, which both the loading and the unloading step take.
 */
#include "platform/com/creation.h"

#include <dlfcn.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <string>

#include "platform/com/bstr.h"
#include "platform/com/categories.h"
#include "platform/com/internal/builtin_classes.h"
#include "platform/registry/registry.h"

namespace {

// Libraries loaded for classes, by path. Process-wide because a library is loaded once
// per process, whoever asks for its classes.
std::mutex g_libraries_mutex;
std::map<std::string, void*> g_libraries;  // guarded by g_libraries_mutex

// The default value of HKEY_CLASSES_ROOT\<path>, as text.
bool ReadDefaultText(const std::string& path, std::string* text) {
  // Two queries are made: the first, without a buffer, yields only type and size, and the second
  // fills a string of that size. A value of another type than REG_SZ counts as absent.
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return false;
  }
  DWORD type = 0;
  DWORD size = 0;
  bool ok = RegQueryValueEx(key, nullptr, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
            type == REG_SZ;
  std::string data(size, '\0');
  if (ok) {
    ok = RegQueryValueEx(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(data.data()),
                         &size) == ERROR_SUCCESS;
  }
  RegCloseKey(key);
  if (!ok) return false;
  // The registry's size may include the terminating NUL. Left in, it would make the path a
  // different map key and the GUID text 39 characters long instead of 38.
  data.resize(size);
  while (!data.empty() && data.back() == 0) data.pop_back();
  *text = data;
  return true;
}

HRESULT LoadLibraryFor(const std::string& path, void** library) {
  // The lock stays held across dlopen, so two threads asking for one path cannot both load it. A
  // failed load is not recorded, and the next request tries again.
  std::lock_guard lock(g_libraries_mutex);
  if (auto it = g_libraries.find(path); it != g_libraries.end()) {
    *library = it->second;
    return S_OK;
  }
  if (path.empty() || path[0] != '/') {
    std::fprintf(stderr, "com: server path is not absolute: %s\n", path.c_str());
    return CO_E_DLLNOTFOUND;
  }
  // RTLD_LOCAL keeps the identically named exports of different control libraries apart; RTLD_NOW
  // makes an unresolved function fail here and not at its first call.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    std::fprintf(stderr, "com: cannot load %s: %s\n", path.c_str(), dlerror());
    return CO_E_DLLNOTFOUND;
  }
  g_libraries[path] = handle;
  *library = handle;
  return S_OK;
}

}  // namespace

HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void* /*server_info*/, REFIID iid,
                         void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  // The context is a bit mask: CLSCTX_ALL (0x17) contains bit 0x1 and passes.
  if ((context & CLSCTX_INPROC_SERVER) == 0) return REGDB_E_CLASSNOTREG;
  if (IClassFactory* builtin = com::internal::BuiltinClassFactory(clsid); builtin != nullptr) {
    // QueryInterface adds the caller's reference; the built-in pointer itself carries none, so
    // nothing is released here.
    return builtin->QueryInterface(iid, object);
  }
  std::string path;
  if (!ReadDefaultText("CLSID\\" + com::GuidToString(clsid) + "\\InprocServer32", &path)) {
    return REGDB_E_CLASSNOTREG;
  }
  void* library = nullptr;
  HRESULT hr = LoadLibraryFor(path, &library);
  if (FAILED(hr)) return hr;
  auto get_class_object =
      reinterpret_cast<DllGetClassObjectFunction>(dlsym(library, "DllGetClassObject"));
  if (get_class_object == nullptr) return CO_E_ERRORINDLL;
  return get_class_object(clsid, iid, object);
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid,
                         void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  IClassFactory* factory = nullptr;
  HRESULT hr = CoGetClassObject(clsid, context, nullptr, IID_IClassFactory,
                                reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  hr = factory->CreateInstance(outer, iid, object);
  // The factory reference is given back whether or not creation succeeded.
  factory->Release();
  return hr;
}

namespace com {
HRESULT ClsidFromProgId(std::string_view progid, CLSID* clsid) {
  if (clsid == nullptr) return E_POINTER;
  *clsid = GUID_NULL;
  // A backslash would make the ProgID reach into a deeper registry key.
  if (progid.empty() || progid.size() > 255 || progid.find('\\') != std::string_view::npos) {
    return CO_E_CLASSSTRING;
  }
  std::string text;
  if (!ReadDefaultText(std::string(progid) + "\\CLSID", &text)) return REGDB_E_CLASSNOTREG;
  return GuidFromString(text, clsid) ? S_OK : CO_E_CLASSSTRING;
}
}  // namespace com

HRESULT CLSIDFromProgID(LPCOLESTR progid, CLSID* clsid) {
  if (progid == nullptr) return E_INVALIDARG;
  return com::ClsidFromProgId(com::Utf16ToUtf8(progid), clsid);
}

void CoFreeUnusedLibraries() {
  std::lock_guard lock(g_libraries_mutex);
  for (auto it = g_libraries.begin(); it != g_libraries.end();) {
    auto can_unload =
        reinterpret_cast<DllCanUnloadNowFunction>(dlsym(it->second, "DllCanUnloadNow"));
    // Compared with S_OK because S_FALSE, the answer of a library still in use, would pass
    // SUCCEEDED. A library without the export stays loaded.
    if (can_unload != nullptr && can_unload() == S_OK) {
      dlclose(it->second);
      it = g_libraries.erase(it);
    } else {
      ++it;
    }
  }
}
