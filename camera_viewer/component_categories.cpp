#include "camera_viewer/component_categories.h"

#include "platform/com/creation.h"

namespace {
constexpr LCID kEnglishUnitedStates = 1033;
constexpr size_t kMaxDescriptionChars = 127;

HRESULT CreateManager(ICatRegister** manager) {
  return CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_INPROC_SERVER,
                          IID_ICatRegister, reinterpret_cast<void**>(manager));
}
}  // namespace

HRESULT CreateComponentCategory(REFCATID catid, const OLECHAR* description) {
  ICatRegister* manager = nullptr;
  HRESULT hr = CreateManager(&manager);
  if (FAILED(hr)) return hr;
  CATEGORYINFO info{};
  info.catid = catid;
  info.lcid = kEnglishUnitedStates;
  size_t length = 0;
  while (description != nullptr && length < kMaxDescriptionChars && description[length] != 0) {
    info.szDescription[length] = description[length];
    ++length;
  }
  info.szDescription[length] = 0;
  hr = manager->RegisterCategories(1, &info);
  manager->Release();
  return hr;
}

HRESULT RegisterClassInCategory(REFCLSID clsid, REFCATID catid) {
  ICatRegister* manager = nullptr;
  HRESULT hr = CreateManager(&manager);
  if (SUCCEEDED(hr)) {
    CATID categories[1] = {catid};
    hr = manager->RegisterClassImplCategories(clsid, 1, categories);
  }
  if (manager != nullptr) manager->Release();
  return hr;
}

HRESULT UnregisterClassFromCategory(REFCLSID clsid, REFCATID catid) {
  ICatRegister* manager = nullptr;
  HRESULT hr = CreateManager(&manager);
  if (SUCCEEDED(hr)) {
    CATID categories[1] = {catid};
    hr = manager->UnRegisterClassImplCategories(clsid, 1, categories);
  }
  if (manager != nullptr) manager->Release();
  return hr;
}
