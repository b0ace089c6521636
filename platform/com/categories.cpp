/*
 * Records COM component categories under HKEY_CLASSES_ROOT: each category's descriptions as values
 * named by locale, and each class's membership as subkeys of its "Implemented Categories" key. A
 * caller looks up the static class factory by CLSID, and the factory makes a new reference-counted
 * manager for each request. The manager's only state is its count, so what it does lasts in the
 * registry alone. Lists are worked through in order and stop at the first error, leaving the
 * entries already handled as they are.
 */
#include "platform/com/categories.h"

#include <atomic>
#include <cstdio>
#include <new>
#include <string>

#include "platform/com/bstr.h"
#include "platform/com/internal/builtin_classes.h"
#include "platform/registry/registry.h"

namespace {

HRESULT FromRegistry(LONG status) {
  return status == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(status);
}

// Creating a key that exists just opens it, so registering the same category twice succeeds.
HRESULT CreateKey(const std::string& path) {
  HKEY key = nullptr;
  LONG status = RegCreateKeyEx(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                               KEY_WRITE, nullptr, &key, nullptr);
  if (status == ERROR_SUCCESS) RegCloseKey(key);
  return FromRegistry(status);
}

std::string ImplementedCategoriesKey(REFCLSID clsid) {
  return "CLSID\\" + com::GuidToString(clsid) + "\\Implemented Categories";
}

class CategoriesManager final : public ICatRegister {
 public:
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_ICatRegister) {
      *object = static_cast<ICatRegister*>(this);
      // This reference belongs to the caller, who gives it back with Release.
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override {
    // The count is kept in a local because the member is gone once the object has deleted itself.
    ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT RegisterCategories(ULONG count, CATEGORYINFO* categories) override {
    if (count != 0 && categories == nullptr) return E_POINTER;
    for (ULONG i = 0; i < count; ++i) {
      const CATEGORYINFO& info = categories[i];
      // A description may fill all 128 characters without a NUL, so the scan is bounded and its
      // result is used as an explicit length.
      size_t length = 0;
      while (length < 128 && info.szDescription[length] != 0) ++length;
      std::string description = com::Utf16ToUtf8(std::u16string_view(info.szDescription, length));
      HKEY key = nullptr;
      std::string path = "Component Categories\\" + com::GuidToString(info.catid);
      LONG status = RegCreateKeyEx(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr,
                                   REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key, nullptr);
      if (status != ERROR_SUCCESS) return FromRegistry(status);
      char locale[16];
      // The value is named by the locale in lower-case hex without a prefix: 0x0409 becomes "409".
      std::snprintf(locale, sizeof locale, "%x", static_cast<unsigned>(info.lcid));
      status =
          RegSetValueEx(key, locale, 0, REG_SZ, reinterpret_cast<const BYTE*>(description.c_str()),
                        static_cast<DWORD>(description.size() + 1));
      // Closed before the status is tested, so the error return does not leak the key.
      RegCloseKey(key);
      if (status != ERROR_SUCCESS) return FromRegistry(status);
    }
    return S_OK;
  }

  HRESULT RegisterClassImplCategories(REFCLSID clsid, ULONG count, CATID* catids) override {
    if (count != 0 && catids == nullptr) return E_POINTER;
    for (ULONG i = 0; i < count; ++i) {
      HRESULT hr = com::CreateImplementedCategoryKey(clsid, catids[i]);
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  }

  HRESULT UnRegisterClassImplCategories(REFCLSID clsid, ULONG count, CATID* catids) override {
    if (count != 0 && catids == nullptr) return E_POINTER;
    std::string parent = ImplementedCategoriesKey(clsid);
    for (ULONG i = 0; i < count; ++i) {
      std::string path = parent + "\\" + com::GuidToString(catids[i]);
      LONG status = RegDeleteTree(HKEY_CLASSES_ROOT, path.c_str());
      // A link that is already missing counts as removed, so unregistering twice succeeds.
      if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) return FromRegistry(status);
    }
    // The list key goes when its last category link has gone.
    HKEY key = nullptr;
    // A list key that cannot be opened is left alone and does not fail the call.
    if (RegOpenKeyEx(HKEY_CLASSES_ROOT, parent.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS) {
      char name[64];
      DWORD chars = sizeof name;
      // Asking for subkey 0 is enough to learn whether there are any. Only ERROR_NO_MORE_ITEMS
      // counts as empty; with any other error the key stays.
      bool empty = RegEnumKeyEx(key, 0, name, &chars, nullptr, nullptr, nullptr, nullptr) ==
                   ERROR_NO_MORE_ITEMS;
      RegCloseKey(key);
      if (empty) {
        LONG status = RegDeleteKey(HKEY_CLASSES_ROOT, parent.c_str());
        // The key may have been deleted by someone else since it was closed, which is the wanted
        // result anyway.
        if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
          return FromRegistry(status);
        }
      }
    }
    return S_OK;
  }

 private:
  // Private, so that the object can only end through Release.
  ~CategoriesManager() = default;
  // Starts at 1, the reference of whoever created the object.
  std::atomic<ULONG> references_{1};
};

// The manager's factory is a process-lifetime object; its reference count is not used.
class CategoriesManagerFactory final : public IClassFactory {
 public:
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IClassFactory) {
      *object = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    auto* manager = new (std::nothrow) CategoriesManager();
    if (manager == nullptr) return E_OUTOFMEMORY;
    HRESULT hr = manager->QueryInterface(iid, object);
    // Drops the creator's reference. After a successful query the count goes from 2 to 1 and the
    // caller holds the last one; after a refused interface it goes from 1 to 0 and the manager is
    // deleted.
    manager->Release();
    return hr;
  }
  HRESULT LockServer(BOOL /*lock*/) override { return S_OK; }
};

CategoriesManagerFactory g_categories_factory;

}  // namespace

namespace com::internal {
// The factory is static and ignores its count, so the pointer stays valid whether or not the
// caller releases it.
IClassFactory* BuiltinClassFactory(REFCLSID clsid) {
  if (clsid == CLSID_StdComponentCategoriesMgr) return &g_categories_factory;
  return nullptr;
}
}  // namespace com::internal

namespace com {

// Also the step by which RegisterClassImplCategories adds each link, so both routes produce the
// same key.
HRESULT CreateImplementedCategoryKey(REFCLSID clsid, REFGUID catid) {
  return CreateKey(ImplementedCategoriesKey(clsid) + "\\" + GuidToString(catid));
}

}  // namespace com
