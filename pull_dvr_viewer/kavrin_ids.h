#pragma once
// Identifiers of the pull DVR control library: classes, type library, interfaces, resources.

#include "platform/base_types.h"
#include "platform/com/guid.h"
#include "platform/com/ole_object.h"

inline constexpr CLSID CLSID_KavrinCtrl = {
    0xB35260A1, 0xADB6, 0x408E, {0xBA, 0xAE, 0xD4, 0xE3, 0x10, 0xF7, 0x09, 0xBF}};
inline constexpr CLSID CLSID_KavrinPropPage = {
    0xF48D2CDF, 0x3E0E, 0x4C02, {0x9D, 0x31, 0x99, 0xF2, 0xEF, 0xC2, 0x1B, 0x27}};
inline constexpr GUID LIBID_KAVRINLib = {
    0x02C300B6, 0xC306, 0x4B68, {0xA3, 0x1F, 0x9D, 0x15, 0x6B, 0xA8, 0x12, 0x92}};
inline constexpr IID IID_DKavrin = {
    0x0E25D168, 0x3456, 0x41F4, {0xB7, 0x8A, 0x46, 0x33, 0x9B, 0xBA, 0xA8, 0x86}};
inline constexpr IID IID_DKavrinEvents = {
    0x861EFEB4, 0xDDDA, 0x49DB, {0xB9, 0x11, 0x02, 0x87, 0x9D, 0xE1, 0x3F, 0xC7}};

// Type library version 1.0; also the property-exchange version (major in the high word).
inline constexpr WORD kKavrinVersionMajor = 1;
inline constexpr WORD kKavrinVersionMinor = 0;

inline constexpr char kKavrinCtrlProgId[] = "KAVRIN.KavrinCtrl.2";
inline constexpr char kKavrinPropPageProgId[] = "KAVRIN.KavrinPropPage.1";

// String resources.
inline constexpr UINT IDS_KAVRIN = 1;      // the control's type name
inline constexpr UINT IDS_KAVRIN_PPG = 2;  // the page's type name
inline constexpr UINT IDS_KAVRIN_PPG_CAPTION = 200;
inline constexpr UINT IDS_AUDIO_BUSY = 205;  // the DVR's sound is taken by another viewer
// Toolbox bitmap; dialog templates of the property page and the view dialog.
inline constexpr UINT IDB_KAVRIN = 1;
inline constexpr UINT IDD_PROPPAGE_KAVRIN = 200;
inline constexpr UINT IDD_VIEW = 201;
// The record setup dialog: its template, controls and icons.
inline constexpr UINT IDD_RECORD_SETUP = 207;
inline constexpr int IDC_INPUT_ICON_PLACE = 205;  // hidden: where icon 209 is painted
inline constexpr int IDC_INPUT_DEVICES = 208;
inline constexpr int IDC_MICROPHONE = 213;
inline constexpr UINT IDI_INPUT_DEVICE = 209;
inline constexpr UINT IDI_MICROPHONE_ON = 221;
inline constexpr UINT IDI_MICROPHONE_OFF = 222;

inline constexpr DWORD kKavrinMiscStatus = OLEMISC_SETCLIENTSITEFIRST | OLEMISC_ALWAYSRUN |
                                           OLEMISC_ACTIVATEWHENVISIBLE | OLEMISC_INSIDEOUT |
                                           OLEMISC_CANTLINKINSIDE | OLEMISC_RECOMPOSEONRESIZE;
static_assert(kKavrinMiscStatus == 0x20991);

// The control channel's number: it carries PTZ codes for the camera channels 0 to 15.
inline constexpr int kControlChannel = 17;
