#include "platform/com/variant.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

namespace {

// Other types are refused before the union is read or freed, since vt alone tells which member is
// live.
bool KnownType(VARTYPE type) {
  return type == VT_EMPTY || type == VT_I2 || type == VT_I4 || type == VT_R8 || type == VT_BSTR ||
         type == VT_BOOL;
}

std::string Trim(const std::string& text) {
  size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// Folds ASCII letters only. The loop ends with the shorter text, so the last test is what keeps
// "tru" from matching "true".
bool EqualsNoCase(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i] != 0; ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return i == a.size() && b[i] == 0;
}

// The numeric value of a variant as a double; text is parsed in the "C" form.
HRESULT ToDouble(const VARIANT& source, double* value) {
  switch (source.vt) {
    case VT_EMPTY:
      *value = 0;
      return S_OK;
    case VT_I2:
      *value = source.iVal;
      return S_OK;
    case VT_I4:
      *value = source.lVal;
      return S_OK;
    case VT_R8:
      *value = source.dblVal;
      return S_OK;
    // True counts as -1, so it also converts to -1 as VT_I2 or VT_I4.
    case VT_BOOL:
      *value = source.boolVal != 0 ? -1 : 0;
      return S_OK;
    case VT_BSTR: {
      std::string text = Trim(com::Utf8FromBstr(source.bstrVal));
      if (text.empty()) return DISP_E_TYPEMISMATCH;
      // Only plain decimal numbers: no hex, no infinities, no NaN.
      for (char c : text) {
        if (!((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E')) {
          return DISP_E_TYPEMISMATCH;
        }
      }
      char* end = nullptr;
      // strtod leaves errno alone on success, so a stale ERANGE could otherwise be taken for this
      // call's.
      errno = 0;
      double parsed = std::strtod(text.c_str(), &end);
      // Allowed characters need not form a number: "1-2" stops after the 1.
      if (end != text.c_str() + text.size()) return DISP_E_TYPEMISMATCH;
      // ERANGE can also mean underflow, so the result must be infinite as well: 1e400 fails here,
      // while 1e-400 is accepted.
      if (errno == ERANGE && std::isinf(parsed)) return DISP_E_OVERFLOW;
      *value = parsed;
      return S_OK;
    }
    default:
      return DISP_E_BADVARTYPE;
  }
}

// Integer conversion with round-half-to-even and a range check.
HRESULT ToInteger(const VARIANT& source, int64_t minimum, int64_t maximum, int64_t* value) {
  // Integer sources need no rounding and meet the range check at the end: a VT_I4 of 70000 bound
  // for VT_I2 overflows there.
  if (source.vt == VT_I2) {
    *value = source.iVal;
  } else if (source.vt == VT_I4) {
    *value = source.lVal;
  } else {
    double number = 0;
    HRESULT hr = ToDouble(source, &number);
    if (FAILED(hr)) return hr;
    // A VT_R8 source can hold NaN, which would pass both comparisons below and make the cast to
    // int64_t undefined.
    if (!std::isfinite(number)) return DISP_E_OVERFLOW;
    double rounded = std::nearbyint(number);  // default rounding mode: half to even
    // The range is tested after rounding: for VT_I2, 32767.4 becomes 32767 and fits, while 32767.5
    // becomes 32768 and overflows.
    if (rounded < static_cast<double>(minimum) || rounded > static_cast<double>(maximum)) {
      return DISP_E_OVERFLOW;
    }
    *value = static_cast<int64_t>(rounded);
  }
  if (*value < minimum || *value > maximum) return DISP_E_OVERFLOW;
  return S_OK;
}

HRESULT ToText(const VARIANT& source, std::string* text) {
  char buffer[64];
  switch (source.vt) {
    case VT_EMPTY:
      text->clear();
      return S_OK;
    case VT_I2:
      *text = std::to_string(source.iVal);
      return S_OK;
    case VT_I4:
      *text = std::to_string(source.lVal);
      return S_OK;
    case VT_R8:
      // Fifteen significant digits print 0.1 as 0.1, but some doubles do not come back exactly
      // from their text.
      std::snprintf(buffer, sizeof buffer, "%.15g", source.dblVal);
      *text = buffer;
      return S_OK;
    case VT_BOOL:
      *text = source.boolVal != 0 ? "True" : "False";
      return S_OK;
    case VT_BSTR:
      *text = com::Utf8FromBstr(source.bstrVal);
      return S_OK;
    default:
      return DISP_E_BADVARTYPE;
  }
}

}  // namespace

void VariantInit(VARIANT* variant) {
  if (variant == nullptr) return;
  variant->vt = VT_EMPTY;
  variant->dblVal = 0;
}

HRESULT VariantClear(VARIANT* variant) {
  if (variant == nullptr) return E_INVALIDARG;
  if (!KnownType(variant->vt)) return DISP_E_BADVARTYPE;
  if (variant->vt == VT_BSTR) SysFreeString(variant->bstrVal);
  VariantInit(variant);
  return S_OK;
}

HRESULT VariantCopy(VARIANT* destination, const VARIANT* source) {
  if (destination == nullptr || source == nullptr) return E_INVALIDARG;
  if (!KnownType(source->vt)) return DISP_E_BADVARTYPE;
  // Copying a variant onto itself must stop here, as the clear below would free the string about
  // to be copied.
  if (destination == source) return S_OK;
  // From here the destination is VT_EMPTY, and it stays so if the string cannot be allocated.
  HRESULT hr = VariantClear(destination);
  if (FAILED(hr)) return hr;
  if (source->vt == VT_BSTR) {
    BSTR copy = nullptr;
    if (source->bstrVal != nullptr) {
      // Copying by stored length keeps embedded nulls; a null string stays null.
      copy = SysAllocStringLen(source->bstrVal, SysStringLen(source->bstrVal));
      if (copy == nullptr) return E_OUTOFMEMORY;
    }
    destination->vt = VT_BSTR;
    destination->bstrVal = copy;
    return S_OK;
  }
  *destination = *source;
  return S_OK;
}

HRESULT VariantChangeType(VARIANT* destination, const VARIANT* source, USHORT /*flags*/,
                          VARTYPE type) {
  if (destination == nullptr || source == nullptr) return E_INVALIDARG;
  if (!KnownType(source->vt) || !KnownType(type)) return DISP_E_BADVARTYPE;
  VARIANT result;
  VariantInit(&result);
  HRESULT hr = S_OK;
  switch (type) {
    case VT_EMPTY:
      if (source->vt != VT_EMPTY) return DISP_E_TYPEMISMATCH;
      break;
    case VT_I2: {
      int64_t value = 0;
      hr = ToInteger(*source, std::numeric_limits<SHORT>::min(), std::numeric_limits<SHORT>::max(),
                     &value);
      if (FAILED(hr)) return hr;
      result.vt = VT_I2;
      result.iVal = static_cast<SHORT>(value);
      break;
    }
    case VT_I4: {
      int64_t value = 0;
      hr = ToInteger(*source, std::numeric_limits<LONG>::min(), std::numeric_limits<LONG>::max(),
                     &value);
      if (FAILED(hr)) return hr;
      result.vt = VT_I4;
      result.lVal = static_cast<LONG>(value);
      break;
    }
    case VT_R8: {
      double value = 0;
      hr = ToDouble(*source, &value);
      if (FAILED(hr)) return hr;
      result.vt = VT_R8;
      result.dblVal = value;
      break;
    }
    case VT_BOOL: {
      // The two words are tried first. Other text goes on to the number rule, so "0" gives false,
      // "2" gives true and "yes" is a type mismatch.
      if (source->vt == VT_BSTR) {
        std::string text = Trim(com::Utf8FromBstr(source->bstrVal));
        if (EqualsNoCase(text, "true")) {
          result.vt = VT_BOOL;
          result.boolVal = VARIANT_TRUE;
          break;
        }
        if (EqualsNoCase(text, "false")) {
          result.vt = VT_BOOL;
          result.boolVal = VARIANT_FALSE;
          break;
        }
      }
      double value = 0;
      hr = ToDouble(*source, &value);
      if (FAILED(hr)) return hr;
      result.vt = VT_BOOL;
      result.boolVal = value != 0 ? VARIANT_TRUE : VARIANT_FALSE;
      break;
    }
    case VT_BSTR: {
      std::string text;
      hr = ToText(*source, &text);
      if (FAILED(hr)) return hr;
      BSTR converted = com::BstrFromUtf8(text);
      if (converted == nullptr) return E_OUTOFMEMORY;
      result.vt = VT_BSTR;
      result.bstrVal = converted;
      break;
    }
  }
  // The source is no longer needed, so it may be cleared when it is also the destination; its type
  // was checked at the top. A separate destination may hold an unknown type, and then the result
  // is freed because it may own a new string. The final assignment hands that string over, so
  // result must not be cleared afterwards.
  if (destination == source) {
    VariantClear(destination);
  } else {
    hr = VariantClear(destination);
    if (FAILED(hr)) {
      VariantClear(&result);
      return hr;
    }
  }
  *destination = result;
  return S_OK;
}
