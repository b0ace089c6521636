#pragma once
// The property frame: a modal dialog that shows the property pages of one or more objects,
// each page on a tab of its own, with OK (apply every changed page, then close), Cancel and
// the close box (close, applying nothing) and Apply (apply the changed pages; enabled while
// one has changes). Its caption is the given name followed by " Properties".
//
// Threads: the owner's UI thread; the call returns when the frame has ended.

#include "platform/base_types.h"
#include "platform/com/unknown.h"
#include "platform/controls/tab_control.h"

#pragma GCC visibility push(default)

// The frame's buttons and its tab control, by id.
inline constexpr int ID_APPLY_NOW = 0x3021;
inline constexpr int AFX_IDC_TAB_CONTROL = 0x3020;

// Creates each page by CLSID (in-process, through the registry), gives every page the
// objects, and runs the frame with its top-left corner at (x, y) of `owner`'s window (the
// screen's without an owner), which is disabled meanwhile. A page that cannot be made is left
// out (with a diagnostic); S_OK when the frame ran, else the first page's failure when none
// could be made, E_INVALIDARG without pages or objects, E_FAIL when the frame cannot be shown.
HRESULT OleCreatePropertyFrame(HWND owner, UINT x, UINT y, LPCOLESTR caption, ULONG object_count,
                               IUnknown** objects, ULONG page_count, const CLSID* pages,
                               LCID locale, DWORD reserved, LPVOID reserved_pointer);

namespace platform {
// Where the frame puts its pages: their top-left corner in the frame's window, in pixels.
inline constexpr int kPropertyFrameMargin = 8;
inline constexpr int kPropertyFramePageX = kPropertyFrameMargin + kTabBorder;
inline constexpr int kPropertyFramePageY = kPropertyFrameMargin + kTabRowHeight + kTabBorder;
}  // namespace platform

#pragma GCC visibility pop
