#pragma once
// "COMBOBOX": a drop-down list, and "ComboLBox", the list it drops.

#include "platform/base_types.h"
#include "platform/window/window.h"

#pragma GCC visibility push(default)

inline constexpr char WC_COMBOBOX[] = "COMBOBOX";
// The list a drop-down combo box shows below itself while dropped: a top-level pop-up.
inline constexpr char WC_COMBOLBOX[] = "ComboLBox";

// Combo box styles, messages and notifications. Only the drop-down list (CBS_DROPDOWNLIST)
// kind exists: a box showing the selected item, and a list dropped below it on a click, F4
// or Alt+Down. The height the box is created with is the dropped list's extent; the box
// itself takes the height of one line of its font. Its window text is the selected item.
inline constexpr DWORD CBS_DROPDOWNLIST = 0x0003;
inline constexpr DWORD CBS_SORT = 0x0100;
inline constexpr DWORD CBS_HASSTRINGS = 0x0200;
inline constexpr UINT CB_ADDSTRING = 0x0143;  // lParam: UTF-8 text; returns its index
inline constexpr UINT CB_DELETESTRING = 0x0144;
inline constexpr UINT CB_GETCOUNT = 0x0146;
inline constexpr UINT CB_GETCURSEL = 0x0147;  // CB_ERR when nothing is selected
inline constexpr UINT CB_GETLBTEXT = 0x0148;  // wParam: index; lParam: buffer; returns the length
inline constexpr UINT CB_GETLBTEXTLEN = 0x0149;
inline constexpr UINT CB_RESETCONTENT = 0x014B;
// wParam: the index, -1 for none; an index out of range selects nothing and returns CB_ERR.
inline constexpr UINT CB_SETCURSEL = 0x014E;
inline constexpr UINT CB_SHOWDROPDOWN = 0x014F;  // wParam: TRUE drops the list, FALSE closes it
inline constexpr UINT CB_GETDROPPEDSTATE = 0x0157;
inline constexpr LRESULT CB_ERR = -1;
// Sent to the parent (WM_COMMAND) when the user changes the selection, not on CB_SETCURSEL.
inline constexpr UINT CBN_SELCHANGE = 1;
inline constexpr UINT CBN_DROPDOWN = 7;
inline constexpr UINT CBN_CLOSEUP = 8;

#pragma GCC visibility pop
