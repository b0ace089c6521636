// Registration of the control library against a temporary registry.

#include <gtest/gtest.h>

#include <string>

#include "camera_viewer/component_categories.h"
#include "camera_viewer/movani_app.h"
#include "camera_viewer/movani_ids.h"
#include "platform/afx/registration.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry_testing.h"
#include "platform/tests/registry_sandbox.h"

namespace {

// Checks what DllRegisterServer and DllUnregisterServer leave under HKEY_CLASSES_ROOT, and which
// error they return when a registry write fails. The tests build their paths from the constants
// below and read results back through KeyExists and Text. A RegistrySandbox has to be alive before
// the first registry call, so that one run's keys don't reach the next. The two failure tests
// first count the writes of a successful run, then repeat the run with write n made to fail, for
// each n up to one past the end.
const std::string kControlKey = "CLSID\\" + com::GuidToString(CLSID_MovaniCtrl);
const std::string kPageKey = "CLSID\\" + com::GuidToString(CLSID_MovaniPropPage);
const std::string kScripting = com::GuidToString(CATID_SafeForScripting);
const std::string kInitializing = com::GuidToString(CATID_SafeForInitializing);
const std::string kTypeLibKey = "TypeLib\\" + com::GuidToString(LIBID_MOVANILib) + "\\1.0";

// A failed open of whatever kind counts as absent, so false doesn't tell a missing key from an
// unreadable one.
bool KeyExists(const std::string& path) {
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return false;
  }
  RegCloseKey(key);
  return true;
}

// The text of a value, or "<none>".
std::string Text(const std::string& path, const char* name = nullptr) {
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return "<none>";
  }
  // The zero fill ends the string even when the stored text is shorter than the buffer and carries
  // no terminator of its own.
  char data[1024] = {};
  DWORD size = sizeof data;
  LONG status = RegQueryValueEx(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size);
  RegCloseKey(key);
  return status == ERROR_SUCCESS ? std::string(data) : "<none>";
}

TEST(MovaniRegistration, RegisteringTwiceSucceedsAndWritesTheClassShapes) {
  RegistrySandbox sandbox;
  EXPECT_EQ(DllRegisterServer(), S_OK);
  // The second pass meets keys that already exist; the checks below read the state after both.
  EXPECT_EQ(DllRegisterServer(), S_OK);
  std::string server = Text(kControlKey + "\\InprocServer32");
  EXPECT_EQ(server.front(), '/');
  EXPECT_EQ(Text(kControlKey), "Tarnix Control");
  EXPECT_EQ(Text(kControlKey + "\\InprocServer32", "ThreadingModel"), "Apartment");
  EXPECT_EQ(Text(kControlKey + "\\ProgID"), "Lumivo.MovaniCtrl.1");
  EXPECT_EQ(Text("Lumivo.MovaniCtrl.1\\CLSID"), com::GuidToString(CLSID_MovaniCtrl));
  EXPECT_EQ(Text(kControlKey + "\\MiscStatus\\1"), "131473");
  EXPECT_EQ(Text(kControlKey + "\\TypeLib"), com::GuidToString(LIBID_MOVANILib));
  EXPECT_EQ(Text(kControlKey + "\\Version"), "1.0");
  EXPECT_EQ(Text(kControlKey + "\\ToolboxBitmap32"), server + ", 1");
  EXPECT_TRUE(KeyExists(kControlKey + "\\Implemented Categories\\" + kScripting));
  EXPECT_TRUE(KeyExists(kControlKey + "\\Implemented Categories\\" + kInitializing));
  EXPECT_EQ(Text("Component Categories\\" + kScripting, "409"),
            "Controls that are safely scriptable");
  EXPECT_EQ(Text("Component Categories\\" + kInitializing, "409"),
            "Controls safely initializable from persistent data");
  EXPECT_EQ(Text(kTypeLibKey), "Velqor ActiveX Control module");
  EXPECT_EQ(Text(kTypeLibKey + "\\0\\linux"), server);
  EXPECT_EQ(Text(kPageKey), "Tarnix Property Page");
  EXPECT_EQ(Text(kPageKey + "\\InprocServer32"), server);
  EXPECT_EQ(Text(kPageKey + "\\InprocServer32", "ThreadingModel"), "<none>");
}

TEST(MovaniRegistration, UnregisteringRemovesTheClassesButKeepsTheCategories) {
  RegistrySandbox sandbox;
  ASSERT_EQ(DllRegisterServer(), S_OK);
  EXPECT_EQ(DllUnregisterServer(), S_OK);
  EXPECT_FALSE(KeyExists(kControlKey));
  EXPECT_FALSE(KeyExists(kPageKey));
  EXPECT_FALSE(KeyExists("Lumivo.MovaniCtrl.1"));
  EXPECT_FALSE(KeyExists(kTypeLibKey));
  EXPECT_FALSE(KeyExists("Interface\\" + com::GuidToString(IID_DMovani)));
  // Component categories are shared by all controls that implement them, so removing one control
  // must leave them in place.
  EXPECT_TRUE(KeyExists("Component Categories\\" + kScripting));
  EXPECT_TRUE(KeyExists("Component Categories\\" + kInitializing));
  // Nothing left to remove is no failure.
  EXPECT_EQ(DllUnregisterServer(), S_OK);
}

TEST(MovaniRegistration, ALongCategoryDescriptionIsStoredCut) {
  RegistrySandbox sandbox;
  std::u16string description(200, u'd');
  // Index 126 is the 127th character, so 126 'd's and the 'e' survive out of 200. Distinct letters
  // on both sides of the cut expose an error of one in either direction.
  description[126] = u'e';  // the last character kept
  description[127] = u'x';  // the first one cut
  ASSERT_EQ(CreateComponentCategory(CATID_SafeForScripting, description.c_str()), S_OK);
  EXPECT_EQ(Text("Component Categories\\" + kScripting, "409"), std::string(126, 'd') + "e");
}

// Counts the writes one call makes to a fresh registry.
template <typename F>
int64_t WritesOf(F call) {
  RegistrySandbox sandbox;
  // Only the difference is used, so the counter need not start at zero.
  int64_t before = RegistryTestWriteCount();
  call();
  return RegistryTestWriteCount() - before;
}

TEST(MovaniRegistration, AFailedWriteAtEachStepReportsItsStepAndKeepsEarlierSteps) {
  const int64_t type_library_writes = WritesOf([] {
    // AfxGetInstanceHandle answers for the current module state, so the library's own state must
    // be in force first.
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    EXPECT_TRUE(AfxOleRegisterTypeLib(AfxGetInstanceHandle(), LIBID_MOVANILib));
  });
  const int64_t all_writes = WritesOf([] { EXPECT_EQ(DllRegisterServer(), S_OK); });
  ASSERT_GT(type_library_writes, 0);
  // Leaves room for write type_library_writes + 2, used at the end, to fall inside the class step.
  ASSERT_GT(all_writes, type_library_writes + 4);
  // If the type library took 3 writes of 10, n = 3 gives SELFREG_E_TYPELIB with 2 written, n = 4
  // gives SELFREG_E_CLASS with 3, and n = 11 is never reached, so the call succeeds with 10.
  for (int64_t n = 1; n <= all_writes + 1; ++n) {
    SCOPED_TRACE("failing write " + std::to_string(n));
    RegistrySandbox sandbox;
    RegistryTestFailWrite(n);
    int64_t before = RegistryTestWriteCount();
    HRESULT hr = DllRegisterServer();
    int64_t written = RegistryTestWriteCount() - before;
    if (n <= type_library_writes) {
      EXPECT_EQ(hr, SELFREG_E_TYPELIB);
    } else if (n <= all_writes) {
      EXPECT_EQ(hr, SELFREG_E_CLASS);
      EXPECT_TRUE(KeyExists(kTypeLibKey));  // the step before stays written
    } else {
      EXPECT_EQ(hr, S_OK);
    }
    // Everything before the failing write stays; nothing after it is attempted.
    EXPECT_EQ(written, std::min(n - 1, all_writes));
  }
  // The first class step creates the scripting category: failing it leaves no link.
  RegistrySandbox sandbox;
  RegistryTestFailWrite(type_library_writes + 2);  // the category's description value
  EXPECT_EQ(DllRegisterServer(), SELFREG_E_CLASS);
  // The category's key is written before its description, so it remains although the step failed.
  EXPECT_TRUE(KeyExists("Component Categories\\" + kScripting));
  EXPECT_FALSE(KeyExists(kControlKey + "\\Implemented Categories"));
}

TEST(MovaniRegistration, AFailedWriteWhileUnregisteringReportsItsStep) {
  auto unregister_writes = [](bool type_library_only) {
    RegistrySandbox sandbox;
    // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
    // returns a value.
    EXPECT_EQ(DllRegisterServer(), S_OK);
    // Read after registering, so only the writes of the removal are counted.
    int64_t before = RegistryTestWriteCount();
    if (type_library_only) {
      AFX_MANAGE_STATE(AfxGetStaticModuleState());
      // Version 1, 0 must match the "1.0" that ends kTypeLibKey.
      EXPECT_TRUE(AfxOleUnregisterTypeLib(LIBID_MOVANILib, 1, 0));
    } else {
      EXPECT_EQ(DllUnregisterServer(), S_OK);
    }
    return RegistryTestWriteCount() - before;
  };
  const int64_t type_library_writes = unregister_writes(true);
  const int64_t all_writes = unregister_writes(false);
  ASSERT_GT(all_writes, type_library_writes);
  for (int64_t n = 1; n <= all_writes + 1; ++n) {
    SCOPED_TRACE("failing write " + std::to_string(n));
    RegistrySandbox sandbox;
    ASSERT_EQ(DllRegisterServer(), S_OK);
    // Armed only after registration, whose own writes would otherwise use up the count.
    RegistryTestFailWrite(n);
    HRESULT hr = DllUnregisterServer();
    EXPECT_EQ(hr, n <= type_library_writes ? SELFREG_E_TYPELIB
                  : n <= all_writes        ? SELFREG_E_CLASS
                                           : S_OK);
    // Past these writes the type library step is complete, and a later class failure doesn't bring
    // its key back.
    if (n > type_library_writes) {
      EXPECT_FALSE(KeyExists(kTypeLibKey));
    }
    if (n <= all_writes) {
      // Holds even for n == all_writes, where the very last write of the removal fails.
      EXPECT_TRUE(KeyExists(kPageKey));  // the last class to go
    }
  }
}

}  // namespace
