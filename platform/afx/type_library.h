#pragma once
// A control library's type library, built from its classes' dispatch and event maps
// instead of a compiled resource: the interfaces a container may browse, with names,
// types and documentation strings. Members marked hidden in a dispatch map are left out.

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/afx/dispatch_map.h"
#include "platform/afx/module.h"
#include "platform/com/dispatch.h"

#pragma GCC visibility push(default)

struct AFX_TYPE_MEMBER {
  std::string name;
  DISPID dispid = DISPID_UNKNOWN;
  INVOKEKIND kind = INVOKE_FUNC;
  VARTYPE vt = VT_EMPTY;
  bool read_only = false;
  std::vector<std::pair<std::string, VARTYPE>> params;
  std::string help;
};

struct AFX_TYPE_DESC {
  GUID guid = GUID_NULL;
  TYPEKIND kind = TKIND_DISPATCH;
  std::string name;
  std::string help;
  WORD flags = 0;
  std::vector<AFX_TYPE_MEMBER> members;
  std::vector<std::pair<GUID, WORD>> impl_types;  // a class's interfaces and their flags
};

// The dispatch interface a dispatch map describes (hidden entries left out).
AFX_TYPE_DESC AfxDescribeDispatchMap(const AFX_DISPMAP& map, REFIID iid, std::string name,
                                     std::string help);
// The event interface an event map describes.
AFX_TYPE_DESC AfxDescribeEventMap(const AFX_EVENTMAP& map, REFIID iid, std::string name,
                                  std::string help);
// A control's class: `dispatch` is its default interface, `events` its default source.
AFX_TYPE_DESC AfxDescribeControlClass(REFCLSID clsid, std::string name, std::string help,
                                      REFIID dispatch, REFIID events);

class COleTypeLibrary final : public ITypeLib {
 public:
  using DescribeFunction = std::vector<AFX_TYPE_DESC> (*)();

  // A static object of the control library; it joins its module's list so that
  // AfxOleRegisterTypeLib finds it by LIBID. `describe` runs once, at first use.
  COleTypeLibrary(REFGUID libid, WORD major, WORD minor, const char* name, const char* help,
                  const char* help_file, DescribeFunction describe);
  ~COleTypeLibrary();
  COleTypeLibrary(const COleTypeLibrary&) = delete;
  COleTypeLibrary& operator=(const COleTypeLibrary&) = delete;

  // The library of `module` with this LIBID, or nullptr.
  static COleTypeLibrary* Find(const AFX_MODULE_STATE* module, REFGUID libid);

  REFGUID libid() const { return libid_; }
  WORD major() const { return major_; }
  WORD minor() const { return minor_; }
  const std::string& help() const { return help_; }
  const std::vector<AFX_TYPE_DESC>& Types();

  // ITypeLib. The library lives as long as its control library: no reference count.
  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;
  UINT GetTypeInfoCount() override;
  HRESULT GetTypeInfo(UINT index, ITypeInfo** info) override;
  HRESULT GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** info) override;
  HRESULT GetLibAttr(GUID* libid, WORD* major, WORD* minor) override;
  HRESULT GetDocumentation(INT index, BSTR* name, BSTR* doc_string, DWORD* help_context,
                           BSTR* help_file) override;

 private:
  class TypeInfo;
  void Build();

  GUID libid_;
  WORD major_;
  WORD minor_;
  std::string name_;
  std::string help_;
  std::string help_file_;
  DescribeFunction describe_;
  AFX_MODULE_STATE* module_;
  std::once_flag built_;
  std::vector<AFX_TYPE_DESC> types_;
  std::vector<std::unique_ptr<TypeInfo>> infos_;
};

#pragma GCC visibility pop
