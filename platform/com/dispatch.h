#pragma once
// Late-bound calls by name or DISPID (IDispatch), and the light type information that
// describes a dispatch interface, an event interface and a class.

#include "platform/base_types.h"
#include "platform/com/unknown.h"
#include "platform/com/variant.h"

#pragma GCC visibility push(default)

using DISPID = LONG;
using MEMBERID = DISPID;
inline constexpr DISPID DISPID_UNKNOWN = -1;
inline constexpr DISPID DISPID_VALUE = 0;
inline constexpr DISPID DISPID_PROPERTYPUT = -3;
inline constexpr DISPID DISPID_HWND = -515;
inline constexpr DISPID DISPID_ABOUTBOX = -552;
inline constexpr MEMBERID MEMBERID_NIL = DISPID_UNKNOWN;

inline constexpr WORD DISPATCH_METHOD = 0x1;
inline constexpr WORD DISPATCH_PROPERTYGET = 0x2;
inline constexpr WORD DISPATCH_PROPERTYPUT = 0x4;

// Arguments travel in reverse order: rgvarg[0] is the last one. A property write passes
// its value as the single argument, named DISPID_PROPERTYPUT.
struct DISPPARAMS {
  VARIANTARG* rgvarg;
  DISPID* rgdispidNamedArgs;
  UINT cArgs;
  UINT cNamedArgs;
};

struct EXCEPINFO {
  WORD wCode;
  WORD wReserved;
  BSTR bstrSource;
  BSTR bstrDescription;
  BSTR bstrHelpFile;
  DWORD dwHelpContext;
  HRESULT scode;
};

struct ITypeLib;

enum TYPEKIND { TKIND_DISPATCH = 4, TKIND_COCLASS = 5 };
enum INVOKEKIND {
  INVOKE_FUNC = 1,
  INVOKE_PROPERTYGET = 2,
  INVOKE_PROPERTYPUT = 4,
};
// Flags of a type (TYPEATTR::wTypeFlags) and of a class's implemented interface.
inline constexpr WORD TYPEFLAG_FCONTROL = 0x20;
inline constexpr WORD IMPLTYPEFLAG_FDEFAULT = 0x1;
inline constexpr WORD IMPLTYPEFLAG_FSOURCE = 0x2;

struct TYPEATTR {
  GUID guid;
  TYPEKIND typekind;
  WORD cFuncs;      // members (functions and properties) described
  WORD cImplTypes;  // interfaces a class implements
  WORD wMajorVerNum;
  WORD wMinorVerNum;
  WORD wTypeFlags;
};

inline constexpr UINT kMaxDescribedParams = 8;

// One member of a dispatch interface as the type information shows it. A property appears
// once, with INVOKE_PROPERTYGET, and `readOnly` set when it cannot be written.
struct MEMBERDESC {
  MEMBERID memid;
  INVOKEKIND invkind;
  VARTYPE vtResult;  // the property's type or the method's result (VT_EMPTY: none)
  BOOL readOnly;
  UINT cParams;
  VARTYPE params[kMaxDescribedParams];
};

// Light type information of one type (interface or class). Strings handed out are new
// BSTRs the caller frees; any out pointer may be null when the caller does not want it.
struct ITypeInfo : IUnknown {
  virtual HRESULT GetTypeAttr(TYPEATTR* attributes) = 0;
  // Members in order, index 0 .. cFuncs-1; TYPE_E_ELEMENTNOTFOUND past the end.
  virtual HRESULT GetMemberDesc(UINT index, MEMBERDESC* description) = 0;
  // Name, documentation string, help context and help file of a member, or of the type
  // itself for MEMBERID_NIL; TYPE_E_ELEMENTNOTFOUND for an unknown member.
  virtual HRESULT GetDocumentation(MEMBERID memid, BSTR* name, BSTR* doc_string,
                                   DWORD* help_context, BSTR* help_file) = 0;
  // The member name followed by its parameter names; at most `max_names` are written.
  virtual HRESULT GetNames(MEMBERID memid, BSTR* names, UINT max_names, UINT* count) = 0;
  // Case-insensitive; DISP_E_UNKNOWNNAME when a name is not described here.
  virtual HRESULT GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) = 0;
  // For a class: the GUID and flags of its index-th implemented interface.
  virtual HRESULT GetImplType(UINT index, GUID* iid, WORD* flags) = 0;
  virtual HRESULT GetContainingTypeLib(ITypeLib** library, UINT* index) = 0;

 protected:
  ~ITypeInfo() = default;
};

struct ITypeLib : IUnknown {
  virtual UINT GetTypeInfoCount() = 0;
  virtual HRESULT GetTypeInfo(UINT index, ITypeInfo** info) = 0;
  virtual HRESULT GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** info) = 0;
  // Library GUID and version.
  virtual HRESULT GetLibAttr(GUID* libid, WORD* major, WORD* minor) = 0;
  // For index -1 the library's own name, help string and help file.
  virtual HRESULT GetDocumentation(INT index, BSTR* name, BSTR* doc_string, DWORD* help_context,
                                   BSTR* help_file) = 0;

 protected:
  ~ITypeLib() = default;
};

struct IDispatch : IUnknown {
  virtual HRESULT GetTypeInfoCount(UINT* count) = 0;
  virtual HRESULT GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) = 0;
  // Case-insensitive names to DISPIDs; DISP_E_UNKNOWNNAME (with DISPID_UNKNOWN written)
  // when a name is unknown.
  virtual HRESULT GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale,
                                DISPID* ids) = 0;
  // DISP_E_MEMBERNOTFOUND for an unknown DISPID or a kind of call the member does not
  // take; DISP_E_BADPARAMCOUNT, DISP_E_TYPEMISMATCH or DISP_E_OVERFLOW for arguments that
  // do not fit (with *arg_error set to the argument's index); the member's own failure
  // otherwise. `result`, `exception` and `arg_error` may be null.
  virtual HRESULT Invoke(DISPID member, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params,
                         VARIANT* result, EXCEPINFO* exception, UINT* arg_error) = 0;

 protected:
  ~IDispatch() = default;
};

inline constexpr IID IID_IDispatch = {
    0x00020400, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_ITypeInfo = {
    0x00020401, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_ITypeLib = {
    0x00020402, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

#pragma GCC visibility pop
