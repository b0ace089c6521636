// The control library as the container loads it (dlopen), against a temporary registry:
// registration, its failures, the category key written at every module start, and a load
// after an unload.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/com/categories.h"
#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/resources.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry_testing.h"
#include "platform/tests/registry_sandbox.h"

namespace {

// Full path of the built library. The same string is expected in the registry as the file part of
// the toolbox bitmap value.
const std::string kLibrary = std::string(PROJECT_BINARY_DIR) + "/lib/Kavrin.so";
constexpr char kControlKey[] = "CLSID\\{B35260A1-ADB6-408E-BAAE-D4E310F709BF}";
constexpr char kProgId[] = "KAVRIN.KavrinCtrl.2";
constexpr char kTypeLibKey[] = "TypeLib\\{02C300B6-C306-4B68-A31F-9D156BA81292}\\1.0";

using Entry = HRESULT (*)();

// Treats every failure to open the key as absence, whatever the error code was.
bool KeyExists(const std::string& path) {
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return false;
  }
  RegCloseKey(key);
  return true;
}

std::string Text(const std::string& path) {
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return "<none>";
  }
  char data[512] = {};
  DWORD size = sizeof data;
  LONG status =
      RegQueryValueEx(key, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size);
  RegCloseKey(key);
  return status == ERROR_SUCCESS ? std::string(data) : "<none>";
}

// The library loaded for one scope; the module starts at the first export called.
class Loaded {
 public:
  // RTLD_NOW resolves every symbol here, so an unresolved one shows up as a null handle and not as
  // a crash in a later call.
  Loaded() : handle_(dlopen(kLibrary.c_str(), RTLD_NOW | RTLD_LOCAL)) {}
  ~Loaded() {
    if (handle_ != nullptr) dlclose(handle_);
  }
  bool ok() const { return handle_ != nullptr; }
  HRESULT Call(const char* name) {
    auto entry = reinterpret_cast<Entry>(dlsym(handle_, name));
    // A missing export gives E_FAIL, so the caller's comparison fails instead of a null pointer
    // being called.
    return entry == nullptr ? E_FAIL : entry();
  }

 private:
  void* handle_;
};

const std::string kCategoryKey = std::string(kControlKey) + "\\Implemented Categories\\" +
                                 com::GuidToString(CATID_SafeForScripting);

TEST(KavrinModule, RegistersAndUnregistersItsClassesAndTypeLibrary) {
  // Declared before the library, and so destroyed after it: the module unloads while the temporary
  // registry is still in place.
  RegistrySandbox sandbox;
  Loaded library;
  ASSERT_TRUE(library.ok()) << dlerror();
  EXPECT_EQ(library.Call("DllRegisterServer"), S_OK);
  EXPECT_EQ(Text(kControlKey), "Kavrin Control");
  EXPECT_EQ(Text(std::string(kControlKey) + "\\ProgID"), kProgId);
  EXPECT_EQ(Text(std::string(kControlKey) + "\\MiscStatus\\1"), "133521");  // 0x20991
  EXPECT_EQ(Text(kTypeLibKey), "Kavrin ActiveX Control module");
  EXPECT_EQ(Text("CLSID\\{F48D2CDF-3E0E-4C02-9D31-99F2EFC21B27}"), "Kavrin Property Page");
  EXPECT_EQ(library.Call("DllUnregisterServer"), S_OK);
  EXPECT_FALSE(KeyExists(std::string(kControlKey) + "\\InprocServer32"));
  EXPECT_FALSE(KeyExists(kProgId));
  EXPECT_FALSE(KeyExists(kTypeLibKey));
}

TEST(KavrinModule, AFailedTypeLibraryWriteRegistersNoClass) {
  RegistrySandbox sandbox;
  Loaded library;
  ASSERT_TRUE(library.ok());
  // Starting the module writes the category key. That has to happen before the failure is armed,
  // or it would be used up on that write and not on the type library.
  EXPECT_EQ(library.Call("DllCanUnloadNow"), S_OK);  // the module has started
  RegistryTestFailWrite(1);
  EXPECT_EQ(library.Call("DllRegisterServer"), static_cast<HRESULT>(0x80040200));
  // The type library is written first, so its failure must stop registration before the control's
  // server key and ProgID exist.
  EXPECT_FALSE(KeyExists(std::string(kControlKey) + "\\InprocServer32"));
  EXPECT_FALSE(KeyExists(kProgId));
}

TEST(KavrinModule, EachModuleStartMarksTheControlSafeForScriptingAndALoadFollowsAnUnload) {
  // The second pass repeats everything with a new registry and a newly loaded library, so the
  // category key has to be written again by that start.
  for (int load = 0; load < 2; ++load) {
    SCOPED_TRACE("load " + std::to_string(load + 1));
    RegistrySandbox sandbox;
    Loaded library;
    ASSERT_TRUE(library.ok());
    // Any export starts the module; this one does not register the classes, so the category key
    // can only come from the start itself.
    EXPECT_EQ(library.Call("DllCanUnloadNow"), S_OK);
    EXPECT_TRUE(KeyExists(kCategoryKey));
    EXPECT_FALSE(KeyExists(kProgId));  // never registered
    EXPECT_EQ(library.Call("DllRegisterServer"), S_OK);
  }
}

TEST(KavrinModule, ItsPicturesAreThereByNumberOnceItStarts) {
  RegistrySandbox sandbox;
  Loaded library;
  ASSERT_TRUE(library.ok()) << dlerror();
  EXPECT_EQ(library.Call("DllRegisterServer"), S_OK);
  EXPECT_EQ(Text(std::string(kControlKey) + "\\ToolboxBitmap32"), kLibrary + ", 1");
  // Looks the module up by name; the bitmap and the icons are then loaded from it by number.
  HINSTANCE module = platform::RegisterResourceModule("Kavrin");
  HBITMAP toolbox = LoadBitmap(module, MAKEINTRESOURCE(1));
  ASSERT_NE(toolbox, nullptr);
  BITMAP size{};
  ASSERT_NE(GetObject(toolbox, sizeof size, &size), 0);
  EXPECT_EQ(size.bmWidth, 16);
  EXPECT_EQ(size.bmHeight, 15);
  // A bitmap from LoadBitmap belongs to the caller and must be deleted. Icons from LoadIcon are
  // shared and are not destroyed.
  DeleteObject(toolbox);
  for (int icon : {202, 203, 204, 209, 219, 221, 222}) {
    EXPECT_NE(LoadIcon(module, MAKEINTRESOURCE(icon)), nullptr) << "icon " << icon;
  }
  EXPECT_EQ(library.Call("DllUnregisterServer"), S_OK);
}

}  // namespace
