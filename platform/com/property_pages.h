#pragma once
// Property pages: a page object shows the properties of the objects it is given in a child
// window of a property frame, and tells the frame through its site when it has changes to
// apply. Reduced to what the frame and the pages use (no keyboard or help calls), so the IIDs
// are this system's own.

#include "platform/base_types.h"
#include "platform/com/unknown.h"

#pragma GCC visibility push(default)

struct PROPPAGEINFO {
  ULONG cb;               // sizeof(PROPPAGEINFO)
  LPOLESTR pszTitle;      // the tab's caption
  SIZE size;              // the page's size in pixels
  LPOLESTR pszDocString;  // a short description, or null
  LPOLESTR pszHelpFile;   // the help file's name, or null
  DWORD dwHelpContext;
};
// The three strings are task memory: the caller frees them with CoTaskMemFree.

// OnStatusChange flags.
inline constexpr DWORD PROPPAGESTATUS_DIRTY = 0x1;
inline constexpr DWORD PROPPAGESTATUS_VALIDATE = 0x2;
inline constexpr DWORD PROPPAGESTATUS_CLEAN = 0x4;

// The frame's side, handed to each page.
struct IPropertyPageSite : IUnknown {
  // The page's changes have changed (PROPPAGESTATUS_DIRTY: there is something to apply).
  virtual HRESULT OnStatusChange(DWORD flags) = 0;

 protected:
  ~IPropertyPageSite() = default;
};

struct IPropertyPage : IUnknown {
  // The frame's site (null: the page lets go of it before it is released).
  virtual HRESULT SetPageSite(IPropertyPageSite* site) = 0;
  // Makes the page's window, hidden, as a child of `parent` at `rect` (parent client
  // coordinates). E_FAIL when it cannot be made.
  virtual HRESULT Activate(HWND parent, LPCRECT rect, BOOL modal) = 0;
  // Destroys the page's window.
  virtual HRESULT Deactivate() = 0;
  virtual HRESULT GetPageInfo(PROPPAGEINFO* info) = 0;
  // The objects whose properties the page shows (count 0 lets go of them).
  virtual HRESULT SetObjects(ULONG count, IUnknown** objects) = 0;
  // SW_SHOW or SW_HIDE for the page's window.
  virtual HRESULT Show(UINT command) = 0;
  // S_OK when the page has changes not yet applied, else S_FALSE.
  virtual HRESULT IsPageDirty() = 0;
  // Writes the page's changes to the objects.
  virtual HRESULT Apply() = 0;

 protected:
  ~IPropertyPage() = default;
};

inline constexpr IID IID_IPropertyPage = {
    0x3E213F52, 0x05DC, 0x4A79, {0xAC, 0xB3, 0x21, 0xC4, 0x81, 0xF6, 0x9C, 0x6E}};
inline constexpr IID IID_IPropertyPageSite = {
    0x8ADB3A26, 0xA020, 0x4A8F, {0x80, 0x69, 0x3B, 0x5D, 0xAD, 0x77, 0x92, 0x03}};

#pragma GCC visibility pop
