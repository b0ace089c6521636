#pragma once
// The child controls: "BUTTON" (push buttons, check boxes, radio buttons, owner-drawn
// buttons), "msctls_trackbar32" (a horizontal slider), "EDIT" (single- and multi-line) and
// "STATIC" (text, icon or bitmap) and "COMBOBOX" (a drop-down list). Their classes exist in every
// process; create them with CreateWindowEx or the MFC-style classes in afx_controls.h. They notify
// their parent as the system's controls do (WM_COMMAND with a notification code, WM_HSCROLL,
// WM_NOTIFY, WM_DRAWITEM) and draw plainly in the system colours, asking the parent for background
// brushes with WM_CTLCOLOR*. Each control's class name, styles and messages are in its own
// header; this one includes them all, with the codes they share.

#include "platform/base_types.h"
#include "platform/controls/button.h"
#include "platform/controls/combo_box.h"
#include "platform/controls/edit.h"
#include "platform/controls/static_control.h"
#include "platform/controls/trackbar.h"
#include "platform/window/window.h"

#pragma GCC visibility push(default)

// Answers to WM_GETDLGCODE.
inline constexpr LRESULT DLGC_WANTARROWS = 0x0001;
inline constexpr LRESULT DLGC_WANTTAB = 0x0002;
inline constexpr LRESULT DLGC_WANTALLKEYS = 0x0004;
inline constexpr LRESULT DLGC_HASSETSEL = 0x0008;
inline constexpr LRESULT DLGC_DEFPUSHBUTTON = 0x0010;
inline constexpr LRESULT DLGC_UNDEFPUSHBUTTON = 0x0020;
inline constexpr LRESULT DLGC_RADIOBUTTON = 0x0040;
inline constexpr LRESULT DLGC_WANTCHARS = 0x0080;
inline constexpr LRESULT DLGC_STATIC = 0x0100;
inline constexpr LRESULT DLGC_BUTTON = 0x2000;

// Notification codes the common controls share (WM_NOTIFY).
inline constexpr UINT NM_FIRST = 0;
inline constexpr UINT NM_CLICK = NM_FIRST - 2;
inline constexpr UINT NM_RELEASEDCAPTURE = NM_FIRST - 16;

#pragma GCC visibility pop
