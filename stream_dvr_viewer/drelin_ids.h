#pragma once
// Identifiers of the stream DVR viewer library: classes, type library, interfaces, category,
// resources.

#include "platform/base_types.h"
#include "platform/com/guid.h"
#include "platform/com/ole_object.h"

inline constexpr CLSID CLSID_DrelinCtrl = {
    0x4FAC00B8, 0x8030, 0x46B9, {0xB8, 0x3A, 0xE3, 0xCC, 0x5F, 0x6D, 0x94, 0x65}};
inline constexpr CLSID CLSID_DrelinPropPage = {
    0xD40CECA8, 0xD523, 0x48CD, {0x80, 0x4F, 0x5F, 0xE2, 0xA1, 0x78, 0xCB, 0x12}};
inline constexpr GUID LIBID_DRELINV2Lib = {
    0x55E54042, 0x08BC, 0x493C, {0x85, 0xAF, 0x71, 0xE7, 0x6E, 0xE0, 0x3F, 0xEF}};
inline constexpr IID IID_DDrelinV2 = {
    0x435A801F, 0x5CAE, 0x46B8, {0xB1, 0xD8, 0xFA, 0x1D, 0x6F, 0x71, 0x7E, 0xFD}};
inline constexpr IID IID_DDrelinV2Events = {
    0x522EB939, 0x5518, 0x4533, {0xBE, 0x25, 0xE3, 0x17, 0x66, 0xA8, 0xEF, 0x14}};
// The product's own component category, marked at every module load.
inline constexpr GUID CATID_DrelinProduct = {
    0xBCF6B1DA, 0x6356, 0x4191, {0xA9, 0x74, 0x2F, 0x6A, 0xE9, 0xF5, 0xDD, 0xC5}};

// Type library version 2.0; also the property-exchange version (major in the high word).
inline constexpr WORD kDrelinVersionMajor = 2;
inline constexpr WORD kDrelinVersionMinor = 0;

inline constexpr char kDrelinCtrlProgId[] = "DRELIN.DrelinCtrl.2";
inline constexpr char kDrelinPropPageProgId[] = "DRELIN.DrelinPropPage.2";

// String resources.
inline constexpr UINT IDS_DRELIN = 1;      // the control's type name
inline constexpr UINT IDS_DRELIN_PPG = 2;  // the page's type name
inline constexpr UINT IDS_DRELIN_PPG_CAPTION = 200;
// Bitmap resource of the toolbox picture; the control's icon; dialogs of the about box and the
// property page.
inline constexpr UINT IDB_DRELIN = 1;
inline constexpr UINT IDI_DRELIN = 1;
inline constexpr UINT IDD_ABOUTBOX_DRELIN = 1;
inline constexpr UINT IDD_PROPPAGE_DRELIN = 200;

inline constexpr DWORD kDrelinMiscStatus = OLEMISC_ACTIVATEWHENVISIBLE |
                                           OLEMISC_SETCLIENTSITEFIRST | OLEMISC_INSIDEOUT |
                                           OLEMISC_CANTLINKINSIDE | OLEMISC_RECOMPOSEONRESIZE;
static_assert(kDrelinMiscStatus == 0x20191);
