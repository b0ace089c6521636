#pragma once
// The framework's registration helpers: the registry entries that make a control library's
// classes and type library findable (all under HKEY_CLASSES_ROOT):
//   CLSID\{clsid}                    = type name
//     InprocServer32                 = absolute path of the library [ThreadingModel]
//     ProgID                         = progid            (controls)
//     Control, ToolboxBitmap32 ("path, id"), MiscStatus ("0", and "1" = the status in
//     decimal), TypeLib = {libid}, Version = "major.minor"   (controls)
//   <progid>                         = type name, with CLSID = {clsid}
//   TypeLib\{libid}\<major>.<minor>  = help string, with 0\linux = path, FLAGS, HELPDIR
//   Interface\{iid}                  = name, with TypeLib = {libid} (Version), ProxyStubClsid32
// Each returns FALSE at the first registry failure; what was written before stays.

#include "platform/afx/cstring.h"
#include "platform/base_types.h"
#include "platform/com/guid.h"

#pragma GCC visibility push(default)

// Registration flags of AfxOleRegisterControlClass.
inline constexpr int afxRegDefault = 0x0000;
inline constexpr int afxRegInsertable = 0x0001;
inline constexpr int afxRegApartmentThreading = 0x0002;
inline constexpr int afxRegFreeThreading = 0x0004;

// Registers the type library `libid` of the library `instance` (its COleTypeLibrary); FALSE
// when the library has none with that LIBID or the registry refuses a write.
BOOL AfxOleRegisterTypeLib(HINSTANCE instance, REFGUID libid, LPCSTR file_name = nullptr,
                           LPCSTR help_dir = nullptr);
// Removes the type library's version key and its interfaces' keys; an absent library is
// no failure.
BOOL AfxOleUnregisterTypeLib(REFGUID libid, WORD major = 0, WORD minor = 0, LCID locale = 0);

// `type_name_id` and `bitmap_id` are the library's string and bitmap resources.
BOOL AfxOleRegisterControlClass(HINSTANCE instance, REFCLSID clsid, LPCSTR progid,
                                UINT type_name_id, UINT bitmap_id, int flags, DWORD misc_status,
                                REFGUID libid, WORD major, WORD minor);
BOOL AfxOleRegisterPropertyPageClass(HINSTANCE instance, REFCLSID clsid, UINT type_name_id,
                                     int flags = afxRegDefault);
// Removes CLSID\{clsid} and, when `progid` is given, the ProgID key. Absent keys are no
// failure.
BOOL AfxOleUnregisterClass(REFCLSID clsid, LPCSTR progid);

#pragma GCC visibility pop
