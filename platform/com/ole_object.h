#pragma once
// OLE verbs: the container asks an embedded object for the verbs it offers (each a number and
// the name its menu shows) and runs one by number. A reduced IOleObject: of the object's
// embedding interface only the verb half exists here, so its IID is this system's own.

#include "platform/base_types.h"
#include "platform/com/unknown.h"

#pragma GCC visibility push(default)

struct MSG;  // platform/window/message_queue.h

// The standard verbs' numbers.
inline constexpr LONG OLEIVERB_PRIMARY = 0;
inline constexpr LONG OLEIVERB_SHOW = -1;
inline constexpr LONG OLEIVERB_OPEN = -2;
inline constexpr LONG OLEIVERB_HIDE = -3;
inline constexpr LONG OLEIVERB_UIACTIVATE = -4;
inline constexpr LONG OLEIVERB_INPLACEACTIVATE = -5;
inline constexpr LONG OLEIVERB_DISCARDUNDOSTATE = -6;
inline constexpr LONG OLEIVERB_PROPERTIES = -7;

// Menu flags of a verb (MF_ values) and its attributes.
inline constexpr DWORD OLEVERBATTRIB_NEVERDIRTIES = 0x1;
inline constexpr DWORD OLEVERBATTRIB_ONCONTAINERMENU = 0x2;

// Status bits a control reports (COleControl::GetMiscStatus) and registers (MiscStatus).
inline constexpr DWORD OLEMISC_RECOMPOSEONRESIZE = 0x1;
inline constexpr DWORD OLEMISC_CANTLINKINSIDE = 0x10;
inline constexpr DWORD OLEMISC_INSIDEOUT = 0x80;
inline constexpr DWORD OLEMISC_ACTIVATEWHENVISIBLE = 0x100;
inline constexpr DWORD OLEMISC_ALWAYSRUN = 0x800;
inline constexpr DWORD OLEMISC_SETCLIENTSITEFIRST = 0x20000;

// DoVerb's answer for a verb number the object does not know.
inline constexpr HRESULT OLEOBJ_E_INVALIDVERB = static_cast<HRESULT>(0x80040181);

struct OLEVERB {
  LONG lVerb;
  LPOLESTR lpszVerbName;  // with "&" before the menu's mnemonic; task memory, the caller frees it
  DWORD fuFlags;
  DWORD grfAttribs;
};

// The verbs one after another. Next copies up to `count` verbs into `verbs`, *fetched (when
// not null) tells how many; S_OK when all `count` were given, S_FALSE when fewer were left.
struct IEnumOLEVERB : IUnknown {
  virtual HRESULT Next(ULONG count, OLEVERB* verbs, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;

 protected:
  ~IEnumOLEVERB() = default;
};

struct IOleObject : IUnknown {
  // A new enumerator over the object's verbs (the caller releases it).
  virtual HRESULT EnumVerbs(IEnumOLEVERB** verbs) = 0;
  // Runs verb `verb`. `parent` is the container's window that holds the object and
  // `position` the object's place in it (either may be null). OLEOBJ_E_INVALIDVERB for a verb the
  // object does not offer; the verb's own failure otherwise. A verb that opens a modal dialog
  // returns when the dialog has ended.
  virtual HRESULT DoVerb(LONG verb, MSG* message, IUnknown* site, LONG index, HWND parent,
                         LPCRECT position) = 0;

 protected:
  ~IOleObject() = default;
};

inline constexpr IID IID_IOleObject = {
    0x711B135F, 0x3FA4, 0x4122, {0xA1, 0x60, 0x09, 0xDA, 0x01, 0xB8, 0xAF, 0x3D}};
inline constexpr IID IID_IEnumOLEVERB = {
    0xB9A7C486, 0xB6AC, 0x4C0E, {0x99, 0x50, 0xC9, 0xD2, 0x0A, 0x4F, 0xBD, 0xA1}};

#pragma GCC visibility pop
