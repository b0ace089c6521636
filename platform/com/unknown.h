#pragma once
// Reference-counted interfaces and class factories.
//
// Every interface derives from IUnknown. An object starts with one reference held by its
// creator; AddRef and Release return the new count (a hint, for diagnostics only) and the
// object deletes itself when the count reaches zero. QueryInterface hands out an added
// reference or sets *object to nullptr and returns E_NOINTERFACE.

#include "platform/base_types.h"
#include "platform/com/guid.h"
#include "platform/com/hresult.h"

#pragma GCC visibility push(default)

struct IUnknown {
  virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IUnknown() = default;
};

// Makes instances of one class. CreateInstance refuses aggregation (a non-null outer) with
// CLASS_E_NOAGGREGATION; LockServer(TRUE) keeps the serving library loaded until the
// matching LockServer(FALSE).
struct IClassFactory : IUnknown {
  virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) = 0;
  virtual HRESULT LockServer(BOOL lock) = 0;

 protected:
  ~IClassFactory() = default;
};

inline constexpr IID IID_IUnknown = {
    0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IClassFactory = {
    0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IPersist = {
    0x0000010C, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// Releases *pointer when it is set and clears it.
template <typename T>
void SafeRelease(T** pointer) {
  if (*pointer != nullptr) {
    (*pointer)->Release();
    *pointer = nullptr;
  }
}

#pragma GCC visibility pop
