#pragma once
// A small VARIANT: empty, Boolean, 16-bit, 32-bit, double and string, with the conversions
// the dispatch layer applies when a caller's value meets a property's type.

#include "platform/base_types.h"
#include "platform/com/bstr.h"
#include "platform/com/hresult.h"

#pragma GCC visibility push(default)

using VARTYPE = uint16_t;
inline constexpr VARTYPE VT_EMPTY = 0;
inline constexpr VARTYPE VT_I2 = 2;
inline constexpr VARTYPE VT_I4 = 3;
inline constexpr VARTYPE VT_R8 = 5;
inline constexpr VARTYPE VT_BSTR = 8;
inline constexpr VARTYPE VT_BOOL = 11;

using VARIANT_BOOL = int16_t;
inline constexpr VARIANT_BOOL VARIANT_TRUE = -1;
inline constexpr VARIANT_BOOL VARIANT_FALSE = 0;

struct VARIANT {
  VARTYPE vt;
  union {
    SHORT iVal;
    LONG lVal;
    double dblVal;
    VARIANT_BOOL boolVal;
    BSTR bstrVal;
  };
};
using VARIANTARG = VARIANT;

// Sets the variant to VT_EMPTY without freeing anything.
void VariantInit(VARIANT* variant);
// Frees what the variant owns (its BSTR) and sets it to VT_EMPTY. E_INVALIDARG for a null
// pointer, DISP_E_BADVARTYPE for a type this runtime does not know.
HRESULT VariantClear(VARIANT* variant);
// Clears `destination`, then copies `source` into it (a string is duplicated).
HRESULT VariantCopy(VARIANT* destination, const VARIANT* source);
// Converts `source` to `type` into `destination` (which may be the same variant; it is
// cleared first). Integers from doubles and decimal text round half to even; a value out of
// the target's range gives DISP_E_OVERFLOW; text that is not a number (or, for VT_BOOL, not
// "True"/"False" in any case) gives DISP_E_TYPEMISMATCH; E_OUTOFMEMORY when a string cannot
// be allocated. `flags` is accepted for the call's shape and ignored.
HRESULT VariantChangeType(VARIANT* destination, const VARIANT* source, USHORT flags, VARTYPE type);

#pragma GCC visibility pop
