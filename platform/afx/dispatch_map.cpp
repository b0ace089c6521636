/*
 * Converts between native property values and VARIANTs for dispatch map entries. Reads go through
 * ValueToVariant, which fills a VARIANT of the entry's declared type; writes and method arguments
 * go through VariantToValue, which lets VariantChangeType coerce the caller's value before the
 * number or text is taken out. The Read and Write templates pick the overload by the native type.
 */
#include "platform/afx/dispatch_map.h"

namespace afx {

HRESULT ValueToVariant(int64_t value, VARTYPE vt, VARIANT* out) {
  if (out == nullptr) return E_POINTER;
  VariantInit(out);
  switch (vt) {
    case VT_I2:
      out->vt = VT_I2;
      out->iVal = static_cast<SHORT>(value);  // the low 16 bits
      return S_OK;
    case VT_I4:
      out->vt = VT_I4;
      out->lVal = static_cast<LONG>(value);
      return S_OK;
    case VT_BOOL:
      out->vt = VT_BOOL;
      // A value of 2 gives VARIANT_TRUE, which is -1, not 2.
      out->boolVal = value != 0 ? VARIANT_TRUE : VARIANT_FALSE;
      return S_OK;
    case VT_R8:
      out->vt = VT_R8;
      out->dblVal = static_cast<double>(value);
      return S_OK;
    default:
      return DISP_E_BADVARTYPE;
  }
}

HRESULT ValueToVariant(double value, VARTYPE vt, VARIANT* out) {
  if (out == nullptr) return E_POINTER;
  VARIANT source;
  VariantInit(&source);
  source.vt = VT_R8;
  source.dblVal = value;
  VariantInit(out);
  // The source holds a plain double and owns nothing, so it needs no VariantClear.
  return VariantChangeType(out, &source, 0, vt);
}

HRESULT ValueToVariant(const CString& value, VARTYPE vt, VARIANT* out) {
  if (out == nullptr) return E_POINTER;
  VariantInit(out);
  if (vt != VT_BSTR) return DISP_E_BADVARTYPE;
  BSTR text = value.AllocSysString();
  if (text == nullptr) return E_OUTOFMEMORY;
  // The type is set only once the string exists, so a failed allocation leaves an empty VARIANT.
  // From here the string belongs to out and is freed by clearing it.
  out->vt = VT_BSTR;
  out->bstrVal = text;
  return S_OK;
}

HRESULT VariantToValue(const VARIANT& in, VARTYPE vt, int64_t* value) {
  VARIANT converted;
  VariantInit(&converted);
  HRESULT hr = VariantChangeType(&converted, &in, 0, vt);
  if (FAILED(hr)) return hr;
  switch (converted.vt) {
    case VT_I2:
      *value = converted.iVal;
      break;
    case VT_I4:
      *value = converted.lVal;
      break;
    case VT_BOOL:
      *value = converted.boolVal;  // widened with sign: -1 or 0
      break;
    default:
      // The converted value may own memory, such as a BSTR, so it is released before the refusal.
      VariantClear(&converted);
      return DISP_E_TYPEMISMATCH;
  }
  return S_OK;
}

HRESULT VariantToValue(const VARIANT& in, VARTYPE vt, double* value) {
  VARIANT converted;
  VariantInit(&converted);
  HRESULT hr = VariantChangeType(&converted, &in, 0, VT_R8);
  if (FAILED(hr)) return hr;
  (void)vt;
  *value = converted.dblVal;
  return S_OK;
}

HRESULT VariantToValue(const VARIANT& in, VARTYPE vt, CString* value) {
  if (vt != VT_BSTR) return DISP_E_BADVARTYPE;
  VARIANT converted;
  VariantInit(&converted);
  HRESULT hr = VariantChangeType(&converted, &in, 0, VT_BSTR);
  if (FAILED(hr)) return hr;
  *value = CString(com::Utf8FromBstr(converted.bstrVal));
  // Clearing comes last because the conversion above still reads the BSTR that converted owns.
  VariantClear(&converted);
  return S_OK;
}

}  // namespace afx
