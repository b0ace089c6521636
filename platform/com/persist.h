#pragma once
// Property bags: the named values a page gives a control, and the control's load and save
// through them. Also the class-information and event-connection interfaces a container
// uses to find a control's events.

#include <string>
#include <utility>
#include <vector>

#include "platform/base_types.h"
#include "platform/com/dispatch.h"
#include "platform/com/unknown.h"
#include "platform/com/variant.h"

#pragma GCC visibility push(default)

struct IErrorLog : IUnknown {
  virtual HRESULT AddError(LPCOLESTR property_name, EXCEPINFO* exception) = 0;

 protected:
  ~IErrorLog() = default;
};

// Read: `value->vt` on entry asks for a type (VT_EMPTY: the stored one); E_INVALIDARG when
// the property is absent, or the conversion's failure. Write copies the value.
struct IPropertyBag : IUnknown {
  virtual HRESULT Read(LPCOLESTR property_name, VARIANT* value, IErrorLog* error_log) = 0;
  virtual HRESULT Write(LPCOLESTR property_name, VARIANT* value) = 0;

 protected:
  ~IPropertyBag() = default;
};

struct IPersist : IUnknown {
  virtual HRESULT GetClassID(CLSID* clsid) = 0;

 protected:
  ~IPersist() = default;
};

// InitNew gives every persisted property its default; Load reads them from a bag (absent
// ones take their default); Save writes them, and clears the modified flag when
// `clear_dirty` is set.
struct IPersistPropertyBag : IPersist {
  virtual HRESULT InitNew() = 0;
  virtual HRESULT Load(IPropertyBag* bag, IErrorLog* error_log) = 0;
  virtual HRESULT Save(IPropertyBag* bag, BOOL clear_dirty, BOOL save_all) = 0;

 protected:
  ~IPersistPropertyBag() = default;
};

// An event sink (an IDispatch) is attached with Advise and detached with Unadvise; the
// source calls the sink's Invoke with DISPATCH_METHOD for every event it fires.
struct IConnectionPoint : IUnknown {
  virtual HRESULT GetConnectionInterface(IID* iid) = 0;
  virtual HRESULT Advise(IUnknown* sink, DWORD* cookie) = 0;
  virtual HRESULT Unadvise(DWORD cookie) = 0;

 protected:
  ~IConnectionPoint() = default;
};

struct IConnectionPointContainer : IUnknown {
  // E_NOINTERFACE (CONNECT_E_NOCONNECTION) when the object fires no such interface.
  virtual HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) = 0;

 protected:
  ~IConnectionPointContainer() = default;
};

inline constexpr DWORD GUIDKIND_DEFAULT_SOURCE_DISP_IID = 1;

struct IProvideClassInfo2 : IUnknown {
  // The type information of the object's class.
  virtual HRESULT GetClassInfo(ITypeInfo** info) = 0;
  // GUIDKIND_DEFAULT_SOURCE_DISP_IID: the IID of the default event interface.
  virtual HRESULT GetGUID(DWORD kind, GUID* guid) = 0;

 protected:
  ~IProvideClassInfo2() = default;
};

inline constexpr HRESULT CONNECT_E_NOCONNECTION = MakeHresult(0x80040200u);
inline constexpr HRESULT CONNECT_E_CANNOTCONNECT = MakeHresult(0x80040202u);

inline constexpr IID IID_IErrorLog = {
    0x3127CA40, 0x446E, 0x11CE, {0x81, 0x35, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51}};
inline constexpr IID IID_IPropertyBag = {
    0x55272A00, 0x42CB, 0x11CE, {0x81, 0x35, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51}};
inline constexpr IID IID_IPersistPropertyBag = {
    0x37D84F60, 0x42CB, 0x11CE, {0x81, 0x35, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51}};
inline constexpr IID IID_IConnectionPointContainer = {
    0xB196B284, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
inline constexpr IID IID_IConnectionPoint = {
    0xB196B286, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
inline constexpr IID IID_IProvideClassInfo2 = {
    0xA6BC3AC0, 0xDBAA, 0x11CE, {0x9D, 0xE3, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51}};

namespace com {

// A property bag in memory: what a container builds from a page's parameters, and what a
// save writes into. Names compare without case; a write replaces a value of the same name
// and keeps the first position. Created with one reference.
class MemoryPropertyBag final : public IPropertyBag {
 public:
  static MemoryPropertyBag* Create();

  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT Read(LPCOLESTR property_name, VARIANT* value, IErrorLog* error_log) override;
  HRESULT Write(LPCOLESTR property_name, VARIANT* value) override;

  // Stores a text value (a page's <param> value).
  HRESULT WriteText(const std::string& name, const std::string& value);
  // The values in the order they were first written (names in UTF-8).
  const std::vector<std::pair<std::string, VARIANT>>& values() const { return values_; }
  // The names of the values nobody has asked for with Read (whatever its result), in the
  // order they were first written.
  std::vector<std::string> UnreadNames() const;

 private:
  MemoryPropertyBag() = default;
  ~MemoryPropertyBag();
  std::vector<std::pair<std::string, VARIANT>>::iterator Find(const std::string& name);

  ULONG references_ = 1;
  std::vector<std::pair<std::string, VARIANT>> values_;
  std::vector<bool> read_;  // per entry of values_
};

}  // namespace com

#pragma GCC visibility pop
