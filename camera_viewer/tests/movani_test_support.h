#pragma once
// Helpers for the control's tests: property access through IDispatch by name, as a page's
// script does it.

#include <string>

#include "camera_viewer/movani_ctrl.h"
#include "platform/com/dispatch.h"

inline DISPID DispidOf(IDispatch* dispatch, const char* name) {
  std::u16string wide = com::Utf8ToUtf16(name);
  LPOLESTR names[1] = {wide.data()};
  DISPID id = DISPID_UNKNOWN;
  dispatch->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
  return id;
}

// Writes a text value (the framework converts it); returns the call's result.
inline HRESULT PutText(IDispatch* dispatch, DISPID id, const char* value) {
  VARIANT argument;
  VariantInit(&argument);
  argument.vt = VT_BSTR;
  argument.bstrVal = com::BstrFromUtf8(value);
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS params{&argument, &named, 1, 1};
  HRESULT hr =
      dispatch->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr);
  VariantClear(&argument);
  return hr;
}

// Reads a value and shows it as text ("True"/"False" for Booleans); "error 0x..." on failure.
inline std::string GetText(IDispatch* dispatch, DISPID id, VARTYPE* type = nullptr) {
  VARIANT value;
  VariantInit(&value);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  HRESULT hr =
      dispatch->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &value, nullptr, nullptr);
  if (FAILED(hr)) return "error " + std::to_string(hr);
  if (type != nullptr) *type = value.vt;
  VariantChangeType(&value, &value, 0, VT_BSTR);
  std::string text = com::Utf8FromBstr(value.bstrVal);
  VariantClear(&value);
  return text;
}

inline std::string GetText(IDispatch* dispatch, const char* name, VARTYPE* type = nullptr) {
  return GetText(dispatch, DispidOf(dispatch, name), type);
}
