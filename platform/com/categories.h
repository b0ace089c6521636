#pragma once
// The component-categories manager: which categories exist (with a description per
// locale) and which classes implement them.
//
// Registry shapes, under HKEY_CLASSES_ROOT:
//   Component Categories\{catid}            value "<locale in hex>" = description
//   CLSID\{clsid}\Implemented Categories\{catid}

#include "platform/base_types.h"
#include "platform/com/unknown.h"

#pragma GCC visibility push(default)

struct CATEGORYINFO {
  CATID catid;
  LCID lcid;
  OLECHAR szDescription[128];  // NUL-terminated
};

// Each operation returns S_OK, or the registry's failure as HRESULT_FROM_WIN32; what was
// written before a failure stays written.
struct ICatRegister : IUnknown {
  virtual HRESULT RegisterCategories(ULONG count, CATEGORYINFO* categories) = 0;
  virtual HRESULT RegisterClassImplCategories(REFCLSID clsid, ULONG count, CATID* catids) = 0;
  // Removes the class's links; the categories themselves stay. An absent link is no error.
  virtual HRESULT UnRegisterClassImplCategories(REFCLSID clsid, ULONG count, CATID* catids) = 0;

 protected:
  ~ICatRegister() = default;
};

inline constexpr IID IID_ICatRegister = {
    0x0002E012, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr CLSID CLSID_StdComponentCategoriesMgr = {
    0x0002E005, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr CATID CATID_SafeForScripting = {
    0x7DD95801, 0x9882, 0x11CF, {0x9F, 0xA9, 0x00, 0xAA, 0x00, 0x6C, 0x42, 0xC4}};
inline constexpr CATID CATID_SafeForInitializing = {
    0x7DD95802, 0x9882, 0x11CF, {0x9F, 0xA9, 0x00, 0xAA, 0x00, 0x6C, 0x42, 0xC4}};

namespace com {

// Creates the key CLSID\{clsid}\Implemented Categories\{catid} straight in the registry,
// without the categories manager and without a description: the mark a module writes for its
// control at every start, registered or not. S_OK, or the registry's failure.
HRESULT CreateImplementedCategoryKey(REFCLSID clsid, REFGUID catid);

}  // namespace com

#pragma GCC visibility pop
