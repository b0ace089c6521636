// The module around the control: registration, the marks of every load, Windows Sockets, the
// registry helpers and the IObjectSafety answers.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/afx/registration.h"
#include "platform/com/categories.h"
#include "platform/com/object_safety.h"
#include "platform/host_services/host_services.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry_testing.h"
#include "platform/sockets/winsock.h"
#include "platform/tests/registry_sandbox.h"
#include "stream_dvr_viewer/drelin_app.h"
#include "stream_dvr_viewer/drelin_ctrl.h"
#include "stream_dvr_viewer/drelin_ids.h"
#include "stream_dvr_viewer/registry_marks.h"

// Checks what the control's module does to its surroundings: the registry entries it writes and
// removes, the Windows Sockets start it holds, and the answers its control gives through
// IObjectSafety. The tests call the module's entry points directly inside a RegistrySandbox and
// read the result back through KeyExists and Text. Failures are produced on purpose, by making a
// chosen registry write or the next sockets start fail. Where starts or writes are counted, the
// tests compare differences, and DllCanUnloadNow comes first where load-time work must be over
// before counting.
extern CDrelinApp theApp;

namespace {

// These paths are relative to HKEY_CLASSES_ROOT.
const std::string kControlKey = "CLSID\\" + com::GuidToString(CLSID_DrelinCtrl);
const std::string kPageKey = "CLSID\\" + com::GuidToString(CLSID_DrelinPropPage);
const std::string kTypeLibKey = "TypeLib\\" + com::GuidToString(LIBID_DRELINV2Lib) + "\\2.0";
// Serves both as a value name and as a subkey name under Implemented Categories.
const std::string kProduct = com::GuidToString(CATID_DrelinProduct);

// Any failure to open the key counts as absence, not only a missing key.
bool KeyExists(HKEY root, const std::string& path) {
  HKEY key = nullptr;
  if (RegOpenKeyEx(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// The text of a value and its stored size, or "<none>".
std::string Text(HKEY root, const std::string& path, const char* name = nullptr,
                 DWORD* stored = nullptr) {
  HKEY key = nullptr;
  if (RegOpenKeyEx(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return "<none>";
  char data[1024] = {};
  DWORD size = sizeof data;
  LONG status = RegQueryValueEx(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size);
  RegCloseKey(key);
  // Set only once the key has opened; when it does not open, the caller's variable keeps its old
  // value.
  if (stored != nullptr) *stored = size;
  return status == ERROR_SUCCESS ? std::string(data) : "<none>";
}

TEST(DrelinRegistration, WritesTheClassesTheTypeLibraryAndThePage) {
  RegistrySandbox sandbox;
  // Registration and removal run in one sandbox, so the absence checks at the end concern the very
  // keys that were found before.
  ASSERT_EQ(DllRegisterServer(), S_OK);
  const std::string server = Text(HKEY_CLASSES_ROOT, kControlKey + "\\InprocServer32");
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, kControlKey), "DrelinV2 Control");
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, kControlKey + "\\InprocServer32", "ThreadingModel"),
            "Apartment");
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, kControlKey + "\\ProgID"), "DRELIN.DrelinCtrl.2");
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, "DRELIN.DrelinCtrl.2\\CLSID"),
            com::GuidToString(CLSID_DrelinCtrl));
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, kControlKey + "\\MiscStatus\\1"), "131473");
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, kControlKey + "\\Version"), "2.0");
  // An Insertable key would offer the control in the Insert Object dialogs of containers.
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kControlKey + "\\Insertable"));
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, kTypeLibKey), "DrelinV2 ActiveX Control module");
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, kPageKey), "Drelin Property Page");
  EXPECT_EQ(DllUnregisterServer(), S_OK);
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kControlKey + "\\InprocServer32"));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, "DRELIN.DrelinCtrl.2"));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kTypeLibKey));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kPageKey));
}

TEST(DrelinRegistration, AFailedWriteGivesTheResultOfItsStepBothWays) {
  ASSERT_EQ(DllCanUnloadNow(), S_OK);  // the module's own load-time writes are done
  int64_t type_library_writes = 0;
  int64_t all_writes = 0;
  {
    // Makes the module's state current for this block, so that AfxGetInstanceHandle yields the
    // handle of the module that holds the type library.
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    RegistrySandbox sandbox;
    const int64_t before = RegistryTestWriteCount();
    ASSERT_TRUE(AfxOleRegisterTypeLib(AfxGetInstanceHandle(), LIBID_DRELINV2Lib));
    // Registering the type library alone tells how many of DllRegisterServer's writes belong to
    // that first step.
    type_library_writes = RegistryTestWriteCount() - before;
  }
  {
    RegistrySandbox sandbox;
    const int64_t before = RegistryTestWriteCount();
    ASSERT_EQ(DllRegisterServer(), S_OK);
    all_writes = RegistryTestWriteCount() - before;
  }
  // Guards the loop below: both steps must have at least one write, or one of the two results
  // would go untested.
  ASSERT_GT(type_library_writes, 0);
  ASSERT_GT(all_writes, type_library_writes);
  // Fails each write in turn. If the type library took 5 of 12 writes, n = 5 would have to give
  // SELFREG_E_TYPELIB and n = 6 SELFREG_E_CLASS.
  for (int64_t n = 1; n <= all_writes; ++n) {
    // A new sandbox for each n, so that a key found afterwards was written by this attempt and not
    // by an earlier one.
    RegistrySandbox sandbox;
    RegistryTestFailWrite(n);
    EXPECT_EQ(DllRegisterServer(), n <= type_library_writes ? SELFREG_E_TYPELIB : SELFREG_E_CLASS)
        << "write " << n;
    // The classes are registered only after the type library.
    if (n <= type_library_writes) {
      EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kControlKey + "\\InprocServer32")) << n;
    }
  }
  // Unregistration: a failed type-library step leaves the classes registered.
  RegistrySandbox sandbox;
  ASSERT_EQ(DllRegisterServer(), S_OK);
  // Failing the very first write hits the type library because unregistration begins with it too.
  RegistryTestFailWrite(1);
  EXPECT_EQ(DllUnregisterServer(), SELFREG_E_TYPELIB);
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, kControlKey + "\\InprocServer32"));
  // Zero switches the failure off, so the same registration can now be removed in full.
  RegistryTestFailWrite(0);
  EXPECT_EQ(DllUnregisterServer(), S_OK);
}

TEST(DrelinModule, EveryLoadMarksTheCategoriesAndStartsSocketsOnce) {
  RegistrySandbox sandbox;
  std::vector<std::string> questions;
  // Records each message box and answers it with OK, so the test does not wait for a user. The
  // lambda refers to the local list, so it is taken out again at the end of the test.
  platform::SetMessageBoxAnswerer([&](const platform::MessageBoxQuestion& question) {
    questions.push_back(question.text + " / " + question.caption);
    return IDOK;
  });
  ASSERT_EQ(DllCanUnloadNow(), S_OK);
  // The count already includes the module's own start, so later checks are relative to it.
  const int started = platform::WinsockStartCount();
  // The marks of the real load were written before this sandbox existed; calling InitInstance
  // again writes them where the test can read them.
  ASSERT_TRUE(theApp.InitInstance());
  EXPECT_EQ(platform::WinsockStartCount(), started) << "the module's start is made once";
  const std::string categories = kControlKey + "\\Implemented Categories";
  // The product's mark is stored twice: as a value of the Implemented Categories key itself and as
  // a value inside the subkey of the same name.
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, categories, kProduct.c_str()), "1");
  EXPECT_EQ(Text(HKEY_CLASSES_ROOT, categories + "\\" + kProduct, kProduct.c_str()), "1");
  EXPECT_TRUE(
      KeyExists(HKEY_CLASSES_ROOT, categories + "\\" + com::GuidToString(CATID_SafeForScripting)));

  // After the module's start has ended, a failing start fails the load; only a version other
  // than 2.0 is shown, and nobody else's start is ended.
  theApp.ExitInstance();
  EXPECT_EQ(platform::WinsockStartCount(), started - 1);
  // Winsock keeps the major version in the low byte, so 0x0101 is 1.1 and 0x0002 is 2.0. Both
  // starts fail the load, but only the first adds a message, hence the single question expected
  // below.
  platform::WinsockTestFailNextStartup(0x0101);
  EXPECT_FALSE(theApp.InitInstance());
  platform::WinsockTestFailNextStartup(0x0002);
  EXPECT_FALSE(theApp.InitInstance());
  // A failed InitInstance must leave the count as it was; ending a start it did not get would
  // lower it to started - 2.
  EXPECT_EQ(platform::WinsockStartCount(), started - 1);
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0], "Incorrect version of WS2_32.dll found / Error");
  // A normal start brings the count back to where the test found it, so the module again holds the
  // one start it will end.
  EXPECT_TRUE(theApp.InitInstance());
  EXPECT_EQ(platform::WinsockStartCount(), started);
  platform::SetMessageBoxAnswerer(nullptr);
}

TEST(DrelinModule, AReloadStartsSocketsAgain) {
  RegistrySandbox sandbox;
  const std::string library = std::string(PROJECT_BINARY_DIR) + "/lib/Drelin.so";
  const int before = platform::WinsockStartCount();
  // The second round shows that unloading resets the module: a start remembered from the first
  // load would leave the count at before.
  for (int load = 0; load < 2; ++load) {
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    // Looked up through the handle so that the loaded library's export is called, not the function
    // of the same name this test program links.
    auto can_unload = reinterpret_cast<HRESULT (*)()>(dlsym(handle, "DllCanUnloadNow"));
    ASSERT_NE(can_unload, nullptr);
    EXPECT_EQ(can_unload(), S_OK);
    EXPECT_EQ(platform::WinsockStartCount(), before + 1) << "load " << load;
    // The function pointer is dead from here on, so only the platform's counter is read
    // afterwards.
    dlclose(handle);
    EXPECT_EQ(platform::WinsockStartCount(), before) << "load " << load;
  }
}

TEST(DrelinRegistryMarks, PathsSplitAtTheLastBackslashAndRootsAreSelected) {
  struct SplitCase {
    const char* path;
    const char* key;
    const char* name;
  };
  // "Name" and "\Name" both give an empty key, and "Key\" gives an empty value name, which in the
  // registry means the key's default value.
  constexpr SplitCase kSplits[] = {
      {"A\\B\\C", "A\\B", "C"},
      {"Name", "", "Name"},
      {"Key\\", "Key", ""},
      {"\\Name", "", "Name"},
  };
  for (const SplitCase& c : kSplits) {
    const RegistryPath split = SplitRegistryPath(c.path);
    EXPECT_EQ(split.key, c.key) << c.path;
    EXPECT_EQ(split.value_name, c.name) << c.path;
  }
  RegistrySandbox sandbox;
  struct RootCase {
    int selector;
    HKEY root;
  };
  const RootCase kRoots[] = {{kRegistryRootClasses, HKEY_CLASSES_ROOT},
                             {kRegistryRootUser, HKEY_CURRENT_USER},
                             {kRegistryRootMachine, HKEY_LOCAL_MACHINE}};
  for (const RootCase& c : kRoots) {
    // Splits into the key "Software\Drelin Test" and the value "Mark"; the same path is written
    // under each root in turn.
    ASSERT_TRUE(WriteRegistryValue(c.selector, "Software\\Drelin Test\\Mark", "yes"));
    DWORD stored = 0;
    EXPECT_EQ(Text(c.root, "Software\\Drelin Test", "Mark", &stored), "yes");
    // Three letters and the zero make 4 bytes.
    EXPECT_EQ(stored, 4u) << "with its terminating zero";
  }
  // Selectors 0 and 4 name no root. They must be refused before anything is written, which the
  // unchanged write count shows.
  const int64_t writes = RegistryTestWriteCount();
  EXPECT_FALSE(WriteRegistryValue(0, "Software\\Other\\Mark", "no"));
  EXPECT_FALSE(WriteRegistryValue(4, "Software\\Other\\Mark", "no"));
  EXPECT_EQ(RegistryTestWriteCount(), writes);
  RegistryTestFailWrite(1);
  // The key does not exist yet, so the failing write is met while a new mark is being made, and
  // the helper must report it.
  EXPECT_FALSE(SetRegistryString("Fresh\\Key", "Mark", "1"));
}

TEST(DrelinObjectSafety, AnswersForEveryInterfaceAndOptionMask) {
  IUnknown* made = CDrelinCtrl::CreateObject();
  ASSERT_NE(made, nullptr);
  IObjectSafety* safety = nullptr;
  ASSERT_EQ(made->QueryInterface(IID_IObjectSafety, reinterpret_cast<void**>(&safety)), S_OK);
  // The iid member is a reference, so the identifiers in the table must outlive it; kUnknownIid is
  // therefore a named constant declared first.
  struct SetCase {
    REFIID iid;
    DWORD mask;
    DWORD enabled;
    HRESULT result;
  };
  const IID kUnknownIid = {0x12345678, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};
  // Every bit in the mask must be supported and also set in the enabled bits. Mask 3 with 1 fails
  // because bit 2 is asked for but off, and mask 4 is not supported; mask 2 with 3 passes because
  // the extra bit lies outside the mask.
  const SetCase kSets[] = {
      {IID_IDispatch, 1, 1, S_OK},        {IID_IDispatch, 3, 3, S_OK},
      {IID_IDispatch, 0, 0, S_OK},        {IID_IDispatch, 3, 1, E_FAIL},
      {IID_IDispatch, 4, 4, E_FAIL},      {IID_IPersistPropertyBag, 2, 3, S_OK},
      {kUnknownIid, 1, 1, E_NOINTERFACE},
  };
  for (const SetCase& c : kSets) {
    EXPECT_EQ(safety->SetInterfaceSafetyOptions(c.iid, c.mask, c.enabled), c.result)
        << c.mask << "/" << c.enabled;
  }
  for (REFIID iid : {IID_IDispatch, kUnknownIid}) {
    // Odd starting values show that the method really writes both results. It must do so for the
    // unknown interface as well, although it returns E_NOINTERFACE there.
    DWORD supported = 0xDEAD;
    DWORD enabled = 0xBEEF;
    EXPECT_EQ(safety->GetInterfaceSafetyOptions(iid, &supported, &enabled),
              iid == IID_IDispatch ? S_OK : E_NOINTERFACE);
    EXPECT_EQ(supported, 3u);
    EXPECT_EQ(enabled, 3u);
  }
  DWORD one = 0;
  EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, nullptr, &one), E_POINTER);
  EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, &one, nullptr), E_POINTER);
  // The nested interface shares the control's identity.
  IUnknown* back = nullptr;
  // COM requires a query for IUnknown to give the same pointer from every interface of an object,
  // and that pointer is how clients tell objects apart.
  ASSERT_EQ(safety->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&back)), S_OK);
  IUnknown* identity = nullptr;
  ASSERT_EQ(made->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
  EXPECT_EQ(back, identity);
  // Four references are given back: three from QueryInterface and the one CreateObject returned.
  back->Release();
  identity->Release();
  safety->Release();
  made->Release();
}

}  // namespace
