#pragma once
// Dispatch and event maps: one table per control class naming every property and method
// (DISPID, name, type, how it is read and written) and every event.
//
// A class builds its table once, from entries made by the templates below, so the compiler
// checks every getter, setter and member against the table. Entries may also be generated
// in a loop (with `tag` telling the handlers which member of a family they serve).

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/afx/cstring.h"
#include "platform/com/dispatch.h"
#include "platform/com/variant.h"

#pragma GCC visibility push(default)

class COleControl;
struct AFX_DISPMAP_ENTRY;

using AfxDispGetFunction = HRESULT (*)(COleControl& control, const AFX_DISPMAP_ENTRY& entry,
                                       VARIANT* value);
using AfxDispPutFunction = HRESULT (*)(COleControl& control, const AFX_DISPMAP_ENTRY& entry,
                                       const VARIANT& value);
// `args` in the caller's order (first argument first), already converted to the entry's
// parameter types.
using AfxDispCallFunction = HRESULT (*)(COleControl& control, const AFX_DISPMAP_ENTRY& entry,
                                        const VARIANT* args, UINT count, VARIANT* result);

enum class AfxDispKind { kProperty, kMethod };

struct AFX_DISPMAP_ENTRY {
  std::string name;
  DISPID dispid = DISPID_UNKNOWN;
  AfxDispKind kind = AfxDispKind::kProperty;
  VARTYPE vt = VT_EMPTY;             // the property's type, or the method's result (VT_EMPTY: none)
  std::vector<VARTYPE> params;       // a method's parameter types
  bool hidden = false;               // reachable by name, but left out of the type information
  std::string help;                  // documentation string of the type information
  intptr_t tag = 0;                  // which member of a generated family this entry serves
  AfxDispGetFunction get = nullptr;  // null: the property cannot be read
  AfxDispPutFunction put = nullptr;  // null: the property cannot be written
  AfxDispCallFunction call = nullptr;
};
using AFX_DISPMAP = std::vector<AFX_DISPMAP_ENTRY>;

struct AFX_EVENTMAP_ENTRY {
  std::string name;
  DISPID dispid = DISPID_UNKNOWN;
  std::vector<std::pair<std::string, VARTYPE>> params;  // name and type of each parameter
};
using AFX_EVENTMAP = std::vector<AFX_EVENTMAP_ENTRY>;

namespace afx {

// A property's value as a VARIANT of type `vt`. Booleans read as VARIANT_TRUE when
// non-zero; E_OUTOFMEMORY when a string cannot be allocated.
HRESULT ValueToVariant(int64_t value, VARTYPE vt, VARIANT* out);
HRESULT ValueToVariant(double value, VARTYPE vt, VARIANT* out);
HRESULT ValueToVariant(const CString& value, VARTYPE vt, VARIANT* out);

// The caller's value converted to `vt` (the framework's conversion: refused with
// DISP_E_TYPEMISMATCH or DISP_E_OVERFLOW when it does not fit), then taken as a number. A
// Boolean arrives as its 16-bit form widened with sign (-1 true, 0 false).
HRESULT VariantToValue(const VARIANT& in, VARTYPE vt, int64_t* value);
HRESULT VariantToValue(const VARIANT& in, VARTYPE vt, double* value);
HRESULT VariantToValue(const VARIANT& in, VARTYPE vt, CString* value);

template <typename T>
HRESULT Read(const T& value, VARTYPE vt, VARIANT* out) {
  if constexpr (std::is_same_v<T, CString>) {
    return ValueToVariant(value, vt, out);
  } else if constexpr (std::is_floating_point_v<T>) {
    return ValueToVariant(static_cast<double>(value), vt, out);
  } else {
    return ValueToVariant(static_cast<int64_t>(value), vt, out);
  }
}

// Converts and stores into `target` of type T (a string type is held in a CString).
template <typename T>
struct Holder {
  using type = std::conditional_t<std::is_same_v<std::decay_t<T>, const char*> ||
                                      std::is_same_v<std::decay_t<T>, CString>,
                                  CString, std::decay_t<T>>;
};

template <typename T>
HRESULT Write(const VARIANT& in, VARTYPE vt, T* target) {
  if constexpr (std::is_same_v<T, CString>) {
    return VariantToValue(in, vt, target);
  } else if constexpr (std::is_floating_point_v<T>) {
    double value = 0;
    HRESULT hr = VariantToValue(in, vt, &value);
    if (SUCCEEDED(hr)) *target = static_cast<T>(value);
    return hr;
  } else {
    int64_t value = 0;
    HRESULT hr = VariantToValue(in, vt, &value);
    if (SUCCEEDED(hr)) *target = static_cast<T>(value);
    return hr;
  }
}

template <typename H, typename A>
decltype(auto) Pass(H& held) {
  if constexpr (std::is_same_v<std::decay_t<A>, const char*>) {
    return held.GetString();
  } else {
    return (held);
  }
}

template <typename F>
struct SetterTraits;
template <class C, typename A>
struct SetterTraits<void (C::*)(A)> {
  using Arg = A;
};
template <class C, typename A>
struct SetterTraits<void (C::*)(intptr_t, A)> {
  using Arg = A;
};

// Implemented in ole_control.cpp: runs a handler and turns an error the control set with
// COleControl::SetDispatchError into the call's result.
HRESULT TakeDispatchError(COleControl& control, HRESULT result);
void ClearDispatchError(COleControl& control);

}  // namespace afx

// A get/set pair: `Get` is `R (T::*)()`, `Set` is `void (T::*)(A)`; either may be
// nullptr for a property that cannot be read or written.
template <class T, auto Get, auto Set>
AFX_DISPMAP_ENTRY DispPropertyEx(std::string name, DISPID dispid, VARTYPE vt) {
  AFX_DISPMAP_ENTRY entry;
  entry.name = std::move(name);
  entry.dispid = dispid;
  entry.vt = vt;
  if constexpr (!std::is_same_v<decltype(Get), std::nullptr_t>) {
    entry.get = [](COleControl& control, const AFX_DISPMAP_ENTRY& e, VARIANT* out) -> HRESULT {
      afx::ClearDispatchError(control);
      auto value = (static_cast<T&>(control).*Get)();
      return afx::TakeDispatchError(control, afx::Read(value, e.vt, out));
    };
  }
  if constexpr (!std::is_same_v<decltype(Set), std::nullptr_t>) {
    entry.put = [](COleControl& control, const AFX_DISPMAP_ENTRY& e, const VARIANT& in) -> HRESULT {
      using Arg = typename afx::SetterTraits<decltype(Set)>::Arg;
      typename afx::Holder<Arg>::type held{};
      HRESULT hr = afx::Write(in, e.vt, &held);
      if (FAILED(hr)) return hr;
      afx::ClearDispatchError(control);
      (static_cast<T&>(control).*Set)(afx::Pass<decltype(held), Arg>(held));
      return afx::TakeDispatchError(control, S_OK);
    };
  }
  return entry;
}

// One member of a generated family: `Get` is `R (T::*)(intptr_t tag)`, `Set` is
// `void (T::*)(intptr_t tag, A)`.
template <class T, auto Get, auto Set>
AFX_DISPMAP_ENTRY DispPropertyFamily(std::string name, DISPID dispid, VARTYPE vt, intptr_t tag) {
  AFX_DISPMAP_ENTRY entry;
  entry.name = std::move(name);
  entry.dispid = dispid;
  entry.vt = vt;
  entry.tag = tag;
  entry.get = [](COleControl& control, const AFX_DISPMAP_ENTRY& e, VARIANT* out) -> HRESULT {
    afx::ClearDispatchError(control);
    auto value = (static_cast<T&>(control).*Get)(e.tag);
    return afx::TakeDispatchError(control, afx::Read(value, e.vt, out));
  };
  entry.put = [](COleControl& control, const AFX_DISPMAP_ENTRY& e, const VARIANT& in) -> HRESULT {
    using Arg = typename afx::SetterTraits<decltype(Set)>::Arg;
    typename afx::Holder<Arg>::type held{};
    HRESULT hr = afx::Write(in, e.vt, &held);
    if (FAILED(hr)) return hr;
    afx::ClearDispatchError(control);
    (static_cast<T&>(control).*Set)(e.tag, afx::Pass<decltype(held), Arg>(held));
    return afx::TakeDispatchError(control, S_OK);
  };
  return entry;
}

// A member property: the framework stores the written value in `Member`, then calls
// `Notify` (`void (T::*)()`, or nullptr). Reads return the member.
template <class T, auto Member, auto Notify>
AFX_DISPMAP_ENTRY DispPropertyNotify(std::string name, DISPID dispid, VARTYPE vt) {
  AFX_DISPMAP_ENTRY entry;
  entry.name = std::move(name);
  entry.dispid = dispid;
  entry.vt = vt;
  entry.get = [](COleControl& control, const AFX_DISPMAP_ENTRY& e, VARIANT* out) -> HRESULT {
    return afx::Read(static_cast<T&>(control).*Member, e.vt, out);
  };
  entry.put = [](COleControl& control, const AFX_DISPMAP_ENTRY& e, const VARIANT& in) -> HRESULT {
    using Value = std::remove_reference_t<decltype(static_cast<T&>(control).*Member)>;
    Value held{};
    HRESULT hr = afx::Write(in, e.vt, &held);
    if (FAILED(hr)) return hr;
    static_cast<T&>(control).*Member = held;
    afx::ClearDispatchError(control);
    if constexpr (!std::is_same_v<decltype(Notify), std::nullptr_t>)
      (static_cast<T&>(control).*Notify)();
    return afx::TakeDispatchError(control, S_OK);
  };
  return entry;
}

// A method without parameters: `Method` is `R (T::*)()`; its result (if not void) is
// returned as `result_vt`. A method reports failure with COleControl::SetDispatchError.
template <class T, auto Method>
AFX_DISPMAP_ENTRY DispFunction(std::string name, DISPID dispid, VARTYPE result_vt) {
  AFX_DISPMAP_ENTRY entry;
  entry.name = std::move(name);
  entry.dispid = dispid;
  entry.kind = AfxDispKind::kMethod;
  entry.vt = result_vt;
  entry.call = [](COleControl& control, const AFX_DISPMAP_ENTRY& e, const VARIANT* /*args*/,
                  UINT /*count*/, VARIANT* result) -> HRESULT {
    afx::ClearDispatchError(control);
    using R = decltype((static_cast<T&>(control).*Method)());
    if constexpr (std::is_void_v<R>) {
      (static_cast<T&>(control).*Method)();
      return afx::TakeDispatchError(control, S_OK);
    } else {
      auto value = (static_cast<T&>(control).*Method)();
      HRESULT hr = afx::TakeDispatchError(control, S_OK);
      if (FAILED(hr)) return hr;
      if (result == nullptr) return S_OK;
      return afx::Read(value, e.vt, result);
    }
  };
  return entry;
}

// A method of one parameter without result: `Method` is `void (T::*)(A)`; the caller's
// argument arrives converted to `param_vt`, then to A (a text as const char*).
template <class T, auto Method>
AFX_DISPMAP_ENTRY DispFunction1(std::string name, DISPID dispid, VARTYPE param_vt) {
  AFX_DISPMAP_ENTRY entry;
  entry.name = std::move(name);
  entry.dispid = dispid;
  entry.kind = AfxDispKind::kMethod;
  entry.vt = VT_EMPTY;
  entry.params = {param_vt};
  entry.call = [](COleControl& control, const AFX_DISPMAP_ENTRY& e, const VARIANT* args, UINT count,
                  VARIANT* /*result*/) -> HRESULT {
    if (count != 1) return DISP_E_BADPARAMCOUNT;
    using Arg = typename afx::SetterTraits<decltype(Method)>::Arg;
    typename afx::Holder<Arg>::type held{};
    HRESULT hr = afx::Write(args[0], e.params[0], &held);
    if (FAILED(hr)) return hr;
    afx::ClearDispatchError(control);
    (static_cast<T&>(control).*Method)(afx::Pass<decltype(held), Arg>(held));
    return afx::TakeDispatchError(control, S_OK);
  };
  return entry;
}

#pragma GCC visibility pop
