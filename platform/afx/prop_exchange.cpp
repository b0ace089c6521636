/*
 * Moves control properties between typed variables and a property bag, or sets them to their
 * defaults. The PX_ helpers pair each variable with a VARTYPE tag and pass both as untyped
 * pointers to the exchange object, whose class decides what happens. The bag version converts
 * through a VARIANT in either direction; the reset version only copies defaults. The tag is the
 * sole record of what a pointer refers to, so helpers, copies and conversions must agree on it.
 */
#include "platform/afx/prop_exchange.h"

#include <string>

namespace {

// VT_BOOL here means a BOOL variable, not a VARIANT_BOOL, and VT_BSTR means a CString. Any other
// tag leaves the value untouched.
void CopyDefault(VARTYPE vt, void* value, const void* default_value) {
  switch (vt) {
    case VT_I2:
      *static_cast<SHORT*>(value) = *static_cast<const SHORT*>(default_value);
      break;
    case VT_I4:
      *static_cast<LONG*>(value) = *static_cast<const LONG*>(default_value);
      break;
    case VT_BOOL:
      *static_cast<BOOL*>(value) = *static_cast<const BOOL*>(default_value);
      break;
    case VT_BSTR:
      *static_cast<CString*>(value) = *static_cast<const CString*>(default_value);
      break;
    default:
      break;
  }
}

}  // namespace

CPropbagPropExchange::CPropbagPropExchange(IPropertyBag* bag, IErrorLog* error_log, BOOL loading)
    : bag_(bag), error_log_(error_log) {
  m_bLoading = loading;
}

BOOL CPropbagPropExchange::ExchangeVersion(DWORD& version_loaded, DWORD version_default,
                                           BOOL convert) {
  LONG version = static_cast<LONG>(version_default);
  // The variable is its own default, so a bag without a version leaves version_default in place.
  // On save the same call writes version_default.
  if (!ExchangeProp("_Version", VT_I4, &version, &version)) return FALSE;
  m_dwVersion = static_cast<DWORD>(version);
  version_loaded = m_dwVersion;
  // With default 3, stored 2 and convert FALSE this returns FALSE, yet m_dwVersion and
  // version_loaded already hold 2.
  return (m_dwVersion == version_default || convert) ? TRUE : FALSE;
}

BOOL CPropbagPropExchange::ExchangeProp(LPCSTR name, VARTYPE vt, void* value,
                                        const void* default_value) {
  if (bag_ == nullptr || name == nullptr || value == nullptr) return FALSE;
  std::u16string wide_name = com::Utf8ToUtf16(name);
  VARIANT variant;
  VariantInit(&variant);
  if (m_bLoading) {
    HRESULT hr = bag_->Read(wide_name.c_str(), &variant, error_log_);
    VARIANT converted;
    VariantInit(&converted);
    // Bags often hold text, so a stored "12" becomes the LONG 12 here.
    if (SUCCEEDED(hr)) hr = VariantChangeType(&converted, &variant, 0, vt);
    VariantClear(&variant);
    // A missing or unconvertible entry is not an error: the default is taken and the exchange
    // reports TRUE.
    if (FAILED(hr)) {
      CopyDefault(vt, value, default_value);
      return TRUE;
    }
    switch (vt) {
      case VT_I2:
        *static_cast<SHORT*>(value) = converted.iVal;
        break;
      case VT_I4:
        *static_cast<LONG*>(value) = converted.lVal;
        break;
      // VARIANT_TRUE is -1, so it is mapped to TRUE rather than copied; saving maps it back.
      case VT_BOOL:
        *static_cast<BOOL*>(value) = converted.boolVal != 0 ? TRUE : FALSE;
        break;
      case VT_BSTR:
        *static_cast<CString*>(value) = CString(com::Utf8FromBstr(converted.bstrVal));
        break;
      default:
        break;
    }
    VariantClear(&converted);
    return TRUE;
  }
  // Saving writes every value, even one equal to its default, which is not consulted.
  switch (vt) {
    case VT_I2:
      variant.vt = VT_I2;
      variant.iVal = *static_cast<const SHORT*>(value);
      break;
    case VT_I4:
      variant.vt = VT_I4;
      variant.lVal = *static_cast<const LONG*>(value);
      break;
    case VT_BOOL:
      variant.vt = VT_BOOL;
      variant.boolVal = *static_cast<const BOOL*>(value) != 0 ? VARIANT_TRUE : VARIANT_FALSE;
      break;
    case VT_BSTR:
      variant.vt = VT_BSTR;
      variant.bstrVal = static_cast<const CString*>(value)->AllocSysString();
      if (variant.bstrVal == nullptr) return FALSE;
      break;
    default:
      return FALSE;
  }
  HRESULT hr = bag_->Write(wide_name.c_str(), &variant);
  // Frees the string allocated for VT_BSTR, whether or not the write succeeded.
  VariantClear(&variant);
  return SUCCEEDED(hr) ? TRUE : FALSE;
}

// A reset counts as a load, since values flow into the control.
CResetPropExchange::CResetPropExchange() { m_bLoading = TRUE; }

// No stored version exists to differ from, so this cannot fail.
BOOL CResetPropExchange::ExchangeVersion(DWORD& version_loaded, DWORD version_default,
                                         BOOL /*convert*/) {
  m_dwVersion = version_default;
  version_loaded = version_default;
  return TRUE;
}

BOOL CResetPropExchange::ExchangeProp(LPCSTR /*name*/, VARTYPE vt, void* value,
                                      const void* default_value) {
  if (value == nullptr || default_value == nullptr) return FALSE;
  CopyDefault(vt, value, default_value);
  return TRUE;
}

// The default is passed by value, so a caller may give the variable itself as its own default.
BOOL PX_Short(CPropExchange* px, LPCSTR name, SHORT& value, SHORT default_value) {
  return px->ExchangeProp(name, VT_I2, &value, &default_value);
}

BOOL PX_Long(CPropExchange* px, LPCSTR name, LONG& value, LONG default_value) {
  return px->ExchangeProp(name, VT_I4, &value, &default_value);
}

BOOL PX_Bool(CPropExchange* px, LPCSTR name, BOOL& value, BOOL default_value) {
  return px->ExchangeProp(name, VT_BOOL, &value, &default_value);
}

BOOL PX_String(CPropExchange* px, LPCSTR name, CString& value, const CString& default_value) {
  return px->ExchangeProp(name, VT_BSTR, &value, &default_value);
}
