#pragma once
// The side panel's skinned controls as plain platform controls carrying their set-up:
// CButtonST (a button with state icons or bitmaps, a caption font height, a popup menu and
// its callback) and CBitSlider (a track bar with a value box below it). The set-up calls
// keep what they are given; the skinned drawing comes with the controls' own drawing code.
//
// Threads: the UI thread only.

#include <memory>

#include "platform/controls/afx_controls.h"
#include "platform/gdi/afx_gdi.h"
#include "platform/gdi/resources.h"

class CButtonST : public CButton {
 public:
  // Colour slots.
  enum ColorSlot : BYTE {
    BTNST_COLOR_BK_IN = 0,
    BTNST_COLOR_FG_IN = 1,
    BTNST_COLOR_BK_OUT = 2,
    BTNST_COLOR_FG_OUT = 3,
    BTNST_COLOR_BK_FOCUS = 4,
    BTNST_COLOR_FG_FOCUS = 5,
  };
  static constexpr int kColorSlots = 6;

  CButtonST();
  ~CButtonST() override;

  // Icons by resource number (0: none) from the current resource module; 0, or 1 when an
  // icon does not load.
  DWORD SetStateIcons(int icon_in, int icon_out);
  // Bitmaps by resource number with their transparent colours; 0, or 1 when one does not load.
  DWORD SetStateBitmaps(int bitmap_in, COLORREF transparent_in, int bitmap_out,
                        COLORREF transparent_out);
  DWORD SetCaptionFontSize(int height);
  // Checked state of a check box; 0.
  DWORD SetCheckState(int check, BOOL repaint = TRUE);
  // 1 while a check box is checked, by a click as well as by SetCheckState.
  int GetCheckState() const;
  // Shifts a colour slot's channels by `shift`, clamped to 0..255: 3 for a slot above 5, 5
  // for a shift outside -255..255, else 0.
  DWORD ShiftColor(BYTE slot, short shift, BOOL repaint = TRUE);
  COLORREF Color(BYTE slot) const { return slot < kColorSlots ? m_colors[slot] : 0; }
  // Remembers the popup menu and its parent window; 0.
  DWORD SetPopupMenu(UINT menu, HWND parent, BOOL style, UINT toolbar, int image_width,
                     int image_height, COLORREF transparent, BOOL repaint = TRUE);
  // Where a chosen menu item goes: `message` to `window` with `lparam`; 0.
  DWORD SetMenuCallback(HWND window, UINT message, LPARAM lparam);

  // What the drawing uses; written directly by the control for its bitmap buttons.
  int m_captionHeight = 0;
  int m_captionWidth = 0;
  int m_captionBoxHeight = 0;

  HICON iconIn() const { return m_iconIn; }
  HICON iconOut() const { return m_iconOut; }
  HBITMAP bitmapIn() const { return m_bitmapIn; }
  HBITMAP bitmapOut() const { return m_bitmapOut; }
  UINT popupMenu() const { return m_menu; }
  HWND menuCallbackWindow() const { return m_callbackWindow; }
  UINT menuCallbackMessage() const { return m_callbackMessage; }

 private:
  void FreeImages();

  COLORREF m_colors[kColorSlots];
  HICON m_iconIn = nullptr;
  HICON m_iconOut = nullptr;
  HBITMAP m_bitmapIn = nullptr;
  HBITMAP m_bitmapOut = nullptr;
  COLORREF m_transparentIn = 0;
  COLORREF m_transparentOut = 0;
  BOOL m_checked = FALSE;
  UINT m_menu = 0;
  HWND m_menuParent = nullptr;
  HWND m_callbackWindow = nullptr;
  UINT m_callbackMessage = 0;
  LPARAM m_callbackLParam = 0;
};

class CBitSlider : public CSliderCtrl {
 public:
  CBitSlider() = default;
  ~CBitSlider() override;

  void SetValueBoxVisible(BOOL visible) { m_valueBoxVisible = visible; }
  BOOL valueBoxVisible() const { return m_valueBoxVisible; }
  // Remembers the thumb strip (resource number, frame width and height).
  void EnableTooltip(UINT thumb_bitmap, int frame_width, int frame_height);
  // Loads the channel bitmaps and sizes the slider to the second one without moving it.
  void SetSkinBitmaps(UINT after_thumb, UINT before_thumb);
  // Stores the value box's gap and height; the first call creates the box (an edit control
  // with id 65535, a child of the slider's parent).
  void CreateValueBox(void* formatter, int gap, int height);
  // Gives the value box a copy of `font`.
  void SetValueFont(CFont* font, BOOL redraw = TRUE);
  void SetThumbOffset(int offset) { m_thumbOffset = offset; }
  void SetSliderCursor(HCURSOR cursor) { m_cursor = cursor; }
  void SetThumbCursor(HCURSOR cursor) { m_thumbCursor = cursor; }
  // Moves the value box below `rect` (when shown) and the slider to `rect`.
  void MoveSlider(LPCRECT rect, BOOL repaint = TRUE);
  // Shows or hides the value box and the slider.
  void ShowSlider(int command);

  CEdit& valueBox() { return m_valueBox; }
  HCURSOR sliderCursor() const { return m_cursor; }

 private:
  BOOL m_valueBoxVisible = FALSE;
  UINT m_thumbBitmap = 0;
  int m_frameWidth = 0;
  int m_frameHeight = 0;
  HBITMAP m_afterThumb = nullptr;
  HBITMAP m_beforeThumb = nullptr;
  int m_valueGap = 0;
  int m_valueHeight = 0;
  int m_thumbOffset = 0;
  HCURSOR m_cursor = nullptr;
  HCURSOR m_thumbCursor = nullptr;
  CEdit m_valueBox;
  CFont m_valueFont;
};
