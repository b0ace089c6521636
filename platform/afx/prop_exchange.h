#pragma once
// Property exchange: one routine per control (DoPropExchange) that loads, saves or resets
// its persistent properties, depending on the exchange it is given.

#include "platform/afx/cstring.h"
#include "platform/base_types.h"
#include "platform/com/persist.h"
#include "platform/com/variant.h"

#pragma GCC visibility push(default)

class CPropExchange {
 public:
  virtual ~CPropExchange() = default;

  // TRUE while loading (and resetting), FALSE while saving.
  BOOL IsLoading() const { return m_bLoading; }
  // The version loaded by ExchangeVersion (or the default one).
  DWORD GetVersion() const { return m_dwVersion; }

  // Loads the persisted version ("_Version"; `version_default` when absent) or saves
  // `version_default`. FALSE when a different version was loaded and `convert` is FALSE.
  virtual BOOL ExchangeVersion(DWORD& version_loaded, DWORD version_default, BOOL convert) = 0;
  // Exchanges one value; `value` and `default_value` point at a SHORT, LONG, BOOL or
  // CString as `vt` says (VT_I2, VT_I4, VT_BOOL, VT_BSTR). Loading a value that is absent or
  // cannot be converted gives the default. FALSE when a save fails.
  virtual BOOL ExchangeProp(LPCSTR name, VARTYPE vt, void* value, const void* default_value) = 0;

 protected:
  BOOL m_bLoading = TRUE;
  DWORD m_dwVersion = 0;
};

// Over a property bag: loads from it or saves into it. The bag is borrowed, not kept.
class CPropbagPropExchange final : public CPropExchange {
 public:
  CPropbagPropExchange(IPropertyBag* bag, IErrorLog* error_log, BOOL loading);
  BOOL ExchangeVersion(DWORD& version_loaded, DWORD version_default, BOOL convert) override;
  BOOL ExchangeProp(LPCSTR name, VARTYPE vt, void* value, const void* default_value) override;

 private:
  IPropertyBag* bag_;
  IErrorLog* error_log_;
};

// Every property takes its default.
class CResetPropExchange final : public CPropExchange {
 public:
  CResetPropExchange();
  BOOL ExchangeVersion(DWORD& version_loaded, DWORD version_default, BOOL convert) override;
  BOOL ExchangeProp(LPCSTR name, VARTYPE vt, void* value, const void* default_value) override;
};

BOOL PX_Short(CPropExchange* px, LPCSTR name, SHORT& value, SHORT default_value);
BOOL PX_Long(CPropExchange* px, LPCSTR name, LONG& value, LONG default_value);
BOOL PX_Bool(CPropExchange* px, LPCSTR name, BOOL& value, BOOL default_value);
BOOL PX_String(CPropExchange* px, LPCSTR name, CString& value, const CString& default_value);

#pragma GCC visibility pop
