/*
 * Describes a library's dispatch interfaces, event interfaces and control classes, and serves the
 * descriptions through ITypeLib and ITypeInfo. The AfxDescribe functions turn the framework's maps
 * into AFX_TYPE_DESC records. A COleTypeLibrary lists itself with its module when constructed,
 * which is how Find reaches it by LIBID. The first call that needs the types runs the describe
 * function once and makes one TypeInfo per record. Each TypeInfo points into the library's own
 * list, so that list must not change afterwards, and interface pointers handed out are good only
 * while the library object lives.
 */
#include "platform/afx/type_library.h"

#include <strings.h>

#include <algorithm>

namespace {

HRESULT SetText(BSTR* out, const std::string& text) {
  // A null `out` means the caller does not want this text, which is no failure.
  if (out == nullptr) return S_OK;
  *out = com::BstrFromUtf8(text);
  return *out == nullptr ? E_OUTOFMEMORY : S_OK;
}

}  // namespace

AFX_TYPE_DESC AfxDescribeDispatchMap(const AFX_DISPMAP& map, REFIID iid, std::string name,
                                     std::string help) {
  AFX_TYPE_DESC desc;
  desc.guid = iid;
  desc.kind = TKIND_DISPATCH;
  desc.name = std::move(name);
  desc.help = std::move(help);
  for (const AFX_DISPMAP_ENTRY& entry : map) {
    // Hidden entries stay in the dispatch map but are left out of the description, so the type
    // information neither counts nor names them.
    if (entry.hidden) continue;
    AFX_TYPE_MEMBER member;
    member.name = entry.name;
    member.dispid = entry.dispid;
    member.vt = entry.vt;
    member.help = entry.help;
    if (entry.kind == AfxDispKind::kMethod) {
      member.kind = INVOKE_FUNC;
      // A dispatch map gives only the parameter types, so the names are left empty and GetNames
      // returns empty texts for them.
      for (VARTYPE vt : entry.params) member.params.emplace_back("", vt);
    } else {
      // A property becomes a single member, described as a get even when it can be written;
      // read_only records whether the map has a put function.
      member.kind = INVOKE_PROPERTYGET;
      member.read_only = entry.put == nullptr;
    }
    desc.members.push_back(std::move(member));
  }
  return desc;
}

AFX_TYPE_DESC AfxDescribeEventMap(const AFX_EVENTMAP& map, REFIID iid, std::string name,
                                  std::string help) {
  AFX_TYPE_DESC desc;
  desc.guid = iid;
  desc.kind = TKIND_DISPATCH;
  desc.name = std::move(name);
  desc.help = std::move(help);
  for (const AFX_EVENTMAP_ENTRY& entry : map) {
    AFX_TYPE_MEMBER member;
    member.name = entry.name;
    member.dispid = entry.dispid;
    member.kind = INVOKE_FUNC;
    // Event entries already carry name and type pairs, so they are copied whole, unlike the
    // parameters of a dispatch map.
    member.params = entry.params;
    desc.members.push_back(std::move(member));
  }
  return desc;
}

AFX_TYPE_DESC AfxDescribeControlClass(REFCLSID clsid, std::string name, std::string help,
                                      REFIID dispatch, REFIID events) {
  AFX_TYPE_DESC desc;
  desc.guid = clsid;
  desc.kind = TKIND_COCLASS;
  desc.name = std::move(name);
  desc.help = std::move(help);
  desc.flags = TYPEFLAG_FCONTROL;
  // The order fixes the indexes GetImplType answers: 0 is the dispatch interface, 1 the event
  // interface. IMPLTYPEFLAG_FSOURCE marks the events as an interface the control calls, not one it
  // implements.
  desc.impl_types = {{dispatch, IMPLTYPEFLAG_FDEFAULT},
                     {events, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE}};
  return desc;
}

// The type information of one entry in the library's list. It copies nothing: its answers are read
// from the description and the library it points to.
class COleTypeLibrary::TypeInfo final : public ITypeInfo {
 public:
  TypeInfo(COleTypeLibrary* library, UINT index, const AFX_TYPE_DESC* desc)
      : library_(library), index_(index), desc_(desc) {}

  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_ITypeInfo) {
      *object = static_cast<ITypeInfo*>(this);
      // No AddRef is needed before returning, since the count is fixed.
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // The library owns this object through infos_, so references do not control its lifetime. The
  // constant results never reach 0, and an extra or missing Release changes nothing.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }

  HRESULT GetTypeAttr(TYPEATTR* attributes) override {
    if (attributes == nullptr) return E_POINTER;
    attributes->guid = desc_->guid;
    attributes->typekind = desc_->kind;
    // A property that can be read and written counts once here, as it is one member. Valid indexes
    // for GetMemberDesc run from 0 to cFuncs - 1.
    attributes->cFuncs = static_cast<WORD>(desc_->members.size());
    attributes->cImplTypes = static_cast<WORD>(desc_->impl_types.size());
    attributes->wMajorVerNum = library_->major_;
    attributes->wMinorVerNum = library_->minor_;
    attributes->wTypeFlags = desc_->flags;
    return S_OK;
  }

  HRESULT GetMemberDesc(UINT index, MEMBERDESC* description) override {
    if (description == nullptr) return E_POINTER;
    if (index >= desc_->members.size()) return TYPE_E_ELEMENTNOTFOUND;
    const AFX_TYPE_MEMBER& member = desc_->members[index];
    *description = MEMBERDESC{};
    description->memid = member.dispid;
    description->invkind = member.kind;
    description->vtResult = member.vt;
    description->readOnly = member.read_only ? TRUE : FALSE;
    // Parameters beyond kMaxDescribedParams are dropped, and cParams gives the shortened count, so
    // it always matches the entries filled below.
    description->cParams =
        static_cast<UINT>(std::min<size_t>(member.params.size(), kMaxDescribedParams));
    for (UINT i = 0; i < description->cParams; ++i) {
      description->params[i] = member.params[i].second;
    }
    return S_OK;
  }

  HRESULT GetDocumentation(MEMBERID memid, BSTR* name, BSTR* doc_string, DWORD* help_context,
                           BSTR* help_file) override {
    const std::string* member_name = &desc_->name;
    const std::string* help = &desc_->help;
    // MEMBERID_NIL asks about the type itself; another id must belong to one of its members.
    if (memid != MEMBERID_NIL) {
      const AFX_TYPE_MEMBER* member = Find(memid);
      if (member == nullptr) return TYPE_E_ELEMENTNOTFOUND;
      member_name = &member->name;
      help = &member->help;
    }
    if (help_context != nullptr) *help_context = 0;
    HRESULT hr = SetText(name, *member_name);
    if (SUCCEEDED(hr)) hr = SetText(doc_string, *help);
    if (SUCCEEDED(hr)) hr = SetText(help_file, library_->help_file_);
    return hr;
  }

  HRESULT GetNames(MEMBERID memid, BSTR* names, UINT max_names, UINT* count) override {
    if (names == nullptr || count == nullptr) return E_POINTER;
    *count = 0;
    const AFX_TYPE_MEMBER* member = Find(memid);
    if (member == nullptr) return TYPE_E_ELEMENTNOTFOUND;
    // The member's name comes first, then its parameters in order. A method with two parameters
    // has three texts; with max_names 2 the caller gets the method name and the first parameter,
    // and a count of 2.
    std::vector<std::string> all = {member->name};
    for (const auto& [param_name, vt] : member->params) all.push_back(param_name);
    for (const std::string& text : all) {
      if (*count >= max_names) break;
      names[*count] = com::BstrFromUtf8(text);
      if (names[*count] == nullptr) return E_OUTOFMEMORY;
      // The count rises only after a text was made, so on E_OUTOFMEMORY it still tells how many
      // entries the caller received.
      ++*count;
    }
    return S_OK;
  }

  HRESULT GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) override {
    if (names == nullptr || ids == nullptr) return E_POINTER;
    HRESULT hr = S_OK;
    // An unknown name does not stop the loop: its id becomes MEMBERID_NIL, the others are still
    // resolved, and the call as a whole returns DISP_E_UNKNOWNNAME.
    for (UINT i = 0; i < count; ++i) {
      ids[i] = MEMBERID_NIL;
      std::string wanted = com::Utf16ToUtf8(names[i] != nullptr ? names[i] : u"");
      for (const AFX_TYPE_MEMBER& member : desc_->members) {
        // Case is ignored, so "caption" finds a member named "Caption".
        if (strcasecmp(member.name.c_str(), wanted.c_str()) == 0) ids[i] = member.dispid;
      }
      if (ids[i] == MEMBERID_NIL) hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
  }

  HRESULT GetImplType(UINT index, GUID* iid, WORD* flags) override {
    if (index >= desc_->impl_types.size()) return TYPE_E_ELEMENTNOTFOUND;
    if (iid != nullptr) *iid = desc_->impl_types[index].first;
    if (flags != nullptr) *flags = desc_->impl_types[index].second;
    return S_OK;
  }

  HRESULT GetContainingTypeLib(ITypeLib** library, UINT* index) override {
    // The library is handed out without AddRef, which its fixed count makes unnecessary.
    if (library != nullptr) *library = library_;
    if (index != nullptr) *index = index_;
    return S_OK;
  }

 private:
  const AFX_TYPE_MEMBER* Find(MEMBERID memid) const {
    // The first member with the id wins, so ids should be unique within a type.
    for (const AFX_TYPE_MEMBER& member : desc_->members) {
      if (member.dispid == memid) return &member;
    }
    return nullptr;
  }

  COleTypeLibrary* library_;
  UINT index_;
  // Points at an element of the library's types_, which must therefore not be resized or reordered
  // once Build has run.
  const AFX_TYPE_DESC* desc_;
};

COleTypeLibrary::COleTypeLibrary(REFGUID libid, WORD major, WORD minor, const char* name,
                                 const char* help, const char* help_file, DescribeFunction describe)
    : libid_(libid),
      major_(major),
      minor_(minor),
      name_(name != nullptr ? name : ""),
      help_(help != nullptr ? help : ""),
      help_file_(help_file != nullptr ? help_file : ""),
      describe_(describe),
      module_(AfxModuleStateOf(this)) {
  if (module_ != nullptr) module_->type_libraries.push_back(this);
}

COleTypeLibrary::~COleTypeLibrary() {
  // Without a module the constructor listed nothing, so there is nothing to remove.
  if (module_ == nullptr) return;
  auto& list = module_->type_libraries;
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

COleTypeLibrary* COleTypeLibrary::Find(const AFX_MODULE_STATE* module, REFGUID libid) {
  if (module == nullptr) return nullptr;
  for (COleTypeLibrary* library : module->type_libraries) {
    if (library->libid_ == libid) return library;
  }
  return nullptr;
}

void COleTypeLibrary::Build() {
  // call_once lets several threads ask first at the same time: one builds and the others wait for
  // it. types_ is complete before the loop takes the addresses of its elements. Without a describe
  // function the library simply has no types.
  std::call_once(built_, [this] {
    if (describe_ != nullptr) types_ = describe_();
    for (size_t i = 0; i < types_.size(); ++i) {
      infos_.push_back(std::make_unique<TypeInfo>(this, static_cast<UINT>(i), &types_[i]));
    }
  });
}

const std::vector<AFX_TYPE_DESC>& COleTypeLibrary::Types() {
  Build();
  // The reference stays valid for the life of the library, since the list is filled only once.
  return types_;
}

HRESULT COleTypeLibrary::QueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_ITypeLib) {
    *object = static_cast<ITypeLib*>(this);
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

// Fixed counts as in TypeInfo: whoever defines the library object decides how long it lives, not
// its callers.
ULONG COleTypeLibrary::AddRef() { return 2; }

ULONG COleTypeLibrary::Release() { return 1; }

UINT COleTypeLibrary::GetTypeInfoCount() {
  Build();
  return static_cast<UINT>(infos_.size());
}

HRESULT COleTypeLibrary::GetTypeInfo(UINT index, ITypeInfo** info) {
  if (info == nullptr) return E_POINTER;
  Build();
  *info = nullptr;
  // The result was set to null before this check, so a caller that ignores the error does not keep
  // an old pointer.
  if (index >= infos_.size()) return TYPE_E_ELEMENTNOTFOUND;
  *info = infos_[index].get();
  return S_OK;
}

HRESULT COleTypeLibrary::GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** info) {
  if (info == nullptr) return E_POINTER;
  Build();
  *info = nullptr;
  // types_ and infos_ run in parallel, so the index of the matching description is also that of
  // its TypeInfo.
  for (size_t i = 0; i < types_.size(); ++i) {
    if (types_[i].guid == guid) {
      *info = infos_[i].get();
      return S_OK;
    }
  }
  return TYPE_E_ELEMENTNOTFOUND;
}

HRESULT COleTypeLibrary::GetLibAttr(GUID* libid, WORD* major, WORD* minor) {
  // Null outputs are skipped. These values come from the constructor, so the types need not be
  // built.
  if (libid != nullptr) *libid = libid_;
  if (major != nullptr) *major = major_;
  if (minor != nullptr) *minor = minor_;
  return S_OK;
}

HRESULT COleTypeLibrary::GetDocumentation(INT index, BSTR* name, BSTR* doc_string,
                                          DWORD* help_context, BSTR* help_file) {
  Build();
  if (help_context != nullptr) *help_context = 0;
  const std::string* type_name = &name_;
  const std::string* help = &help_;
  // A negative index asks about the library itself. Testing the sign first matters because -1 cast
  // to size_t would be a huge number and fail the range check. With three types, 0 to 2 name a
  // type and 3 gives TYPE_E_ELEMENTNOTFOUND.
  if (index >= 0) {
    if (static_cast<size_t>(index) >= types_.size()) return TYPE_E_ELEMENTNOTFOUND;
    type_name = &types_[static_cast<size_t>(index)].name;
    help = &types_[static_cast<size_t>(index)].help;
  }
  HRESULT hr = SetText(name, *type_name);
  if (SUCCEEDED(hr)) hr = SetText(doc_string, *help);
  if (SUCCEEDED(hr)) hr = SetText(help_file, help_file_);
  return hr;
}
