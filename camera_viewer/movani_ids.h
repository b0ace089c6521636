#pragma once
// Identifiers of the control library: classes, type library, interfaces, resources.

#include "platform/base_types.h"
#include "platform/com/guid.h"
#include "platform/com/ole_object.h"

inline constexpr CLSID CLSID_MovaniCtrl = {
    0x3C26A393, 0x111A, 0x4743, {0x9C, 0x8F, 0x49, 0xD9, 0x94, 0xF9, 0x26, 0x30}};
inline constexpr CLSID CLSID_MovaniPropPage = {
    0x72EF051E, 0xA216, 0x43D8, {0x8B, 0x85, 0x37, 0x6A, 0xD9, 0xE4, 0xC3, 0x09}};
inline constexpr GUID LIBID_MOVANILib = {
    0xF1F6B2C4, 0x0166, 0x4AF4, {0x84, 0x6E, 0xC7, 0x21, 0x99, 0x07, 0x7B, 0x57}};
inline constexpr IID IID_DMovani = {
    0xC45508C3, 0xA0BE, 0x4D47, {0x82, 0xDB, 0xCD, 0xFA, 0x6E, 0x90, 0x11, 0xAB}};
inline constexpr IID IID_DMovaniEvents = {
    0xA45761CC, 0xE089, 0x4D49, {0x84, 0x9D, 0x75, 0x7B, 0x5C, 0x0F, 0x97, 0x9C}};

// Type library version 1.0; also the property-exchange version (major in the high word).
inline constexpr WORD kMovaniVersionMajor = 1;
inline constexpr WORD kMovaniVersionMinor = 0;

inline constexpr char kMovaniCtrlProgId[] = "Lumivo.MovaniCtrl.1";
inline constexpr char kMovaniPropPageProgId[] = "MOVANI.MovaniPropPage.1";

// String resources.
inline constexpr UINT IDS_MOVANI = 1;      // the control's type name
inline constexpr UINT IDS_MOVANI_PPG = 2;  // the page's type name
inline constexpr UINT IDS_MOVANI_PPG_CAPTION = 200;
// Bitmap resource of the toolbox picture; dialog template of the property page.
inline constexpr UINT IDB_MOVANI = 1;
inline constexpr UINT IDD_PROPPAGE_MOVANI = 201;

inline constexpr DWORD kMovaniMiscStatus = OLEMISC_ACTIVATEWHENVISIBLE |
                                           OLEMISC_SETCLIENTSITEFIRST | OLEMISC_INSIDEOUT |
                                           OLEMISC_CANTLINKINSIDE | OLEMISC_RECOMPOSEONRESIZE;
static_assert(kMovaniMiscStatus == 0x20191);

// Events of _DMovaniEvents.
inline constexpr LONG kEventMsgOut = 101;
inline constexpr LONG kEventOnConnected = 102;
inline constexpr LONG kEventOnDisconnected = 103;
inline constexpr LONG kEventOnLButtonDown = 12001;
inline constexpr LONG kEventOnError = 12002;
inline constexpr LONG kEventOnLButtonUp = 12003;
inline constexpr LONG kEventOnLButtonDblClk = 12004;
