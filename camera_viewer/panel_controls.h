#pragma once
// The side panel's skinned controls. CButtonST: an owner-drawn button painted white with a
// state image (icons or masked bitmaps), a flat edge on hover, a caption in "Arial" of a set
// height, check-box behaviour and an optional popup menu opened by a click. CBitSlider: a
// track bar that keeps the platform's logic but draws its channel from two bitmaps, lays a
// bitmap thumb over the platform's thumb, and shows its position in a value box below it and
// as a tooltip in percent.
//
// Threads: the UI thread only.

#include <memory>
#include <string>

#include "camera_viewer/skin_bitmap.h"
#include "platform/controls/afx_controls.h"
#include "platform/controls/bc_menu.h"
#include "platform/controls/tooltip.h"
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

  // Icons by resource number (out: 0 for none) from the current resource module, installed
  // with SetIconHandles; its result.
  DWORD SetStateIcons(int icon_in, int icon_out);
  // Frees every image, then keeps the icons (the button destroys them) and their sizes (twice
  // the hotspot); 1 (nothing kept) when an icon's information cannot be read, else 0.
  DWORD SetIconHandles(HICON icon_in, HICON icon_out);
  // Bitmaps by resource number with their transparent colours, installed with
  // SetBitmapHandles; its result.
  DWORD SetStateBitmaps(int bitmap_in, COLORREF transparent_in, int bitmap_out,
                        COLORREF transparent_out);
  // Frees every image, then keeps the bitmaps (the button deletes them) with a mask each;
  // 1 when a bitmap cannot be read, 2 when a mask cannot be made (nothing kept), else 0.
  DWORD SetBitmapHandles(HBITMAP bitmap_in, COLORREF transparent_in, HBITMAP bitmap_out,
                         COLORREF transparent_out);
  // A monochrome mask, 1 where `bitmap` has `transparent`, whose transparent pixels become
  // black; nullptr when the mask cannot be made. The caller deletes it.
  static HBITMAP MakeMaskBitmap(HBITMAP bitmap, int width, int height, COLORREF transparent);
  DWORD SetCaptionFontSize(int height);
  // For a check box only: checked = (check != 0), repainted when asked; 0.
  DWORD SetCheckState(int check, BOOL repaint = TRUE);
  int GetCheckState() const;
  // 3 for a slot above 5, 5 for a shift outside -255..255; else moves the slot's three
  // channels by one amount that keeps each within 0..255 and returns 0.
  DWORD ShiftColor(BYTE slot, short shift, BOOL repaint = TRUE);
  COLORREF Color(BYTE slot) const { return slot < kColorSlots ? m_colors[slot] : 0; }
  // Loads popup menu `menu` of the current resource module into the button's menu kit object
  // (the kit's drawing switches take `style`) and remembers the window that receives the
  // chosen command; 0, or 1 when the menu does not load. Menu 0 removes the menu.
  DWORD SetPopupMenu(UINT menu, HWND parent, BOOL style, UINT toolbar, int image_width,
                     int image_height, COLORREF transparent, BOOL repaint = TRUE);
  // Sent to `window` before the menu opens, with the menu's first pop-up (a BCMenu*) as
  // wParam and `lparam`; 0.
  DWORD SetMenuCallback(HWND window, UINT message, LPARAM lparam);

  // The caption rectangle of a push button, written by the owner.
  int m_captionWidth = 0;
  int m_captionHeight = 0;
  // The caption font's LOGFONT height.
  int m_captionFontHeight = 18;
  // Gap left of an image that shares the button with a caption.
  int m_imageMargin = 3;
  // How far a pressed push button's image and caption move.
  int m_pressedOffsetX = 1;
  int m_pressedOffsetY = 1;

  HICON iconIn() const { return m_iconIn; }
  HICON iconOut() const { return m_iconOut; }
  HBITMAP bitmapIn() const { return m_bitmapIn; }
  HBITMAP bitmapOut() const { return m_bitmapOut; }
  UINT popupMenu() const { return m_menu; }
  BCMenu& menu() { return m_menuObject; }
  BOOL menuOpen() const { return m_menuOpen; }
  BOOL hovered() const { return m_hovered; }
  BOOL isCheckBox() const { return m_isCheckBox; }
  BOOL isDefault() const { return m_isDefault; }
  HWND menuCallbackWindow() const { return m_callbackWindow; }
  UINT menuCallbackMessage() const { return m_callbackMessage; }

  void DrawItem(LPDRAWITEMSTRUCT draw) override;
  BOOL PreTranslateMessage(MSG* message) override;

 protected:
  void PreSubclassWindow() override;

  // The drawing steps.
  virtual void PaintFace(CDC* dc, const CRect& item);
  virtual void PaintEdge(CDC* dc, const CRect& item);
  virtual void DrawStateIcon(CDC* dc, CRect* caption);
  virtual void DrawStateBitmap(CDC* dc, CRect* caption);
  virtual void DrawCaption(CDC* dc, const std::string& text, CRect* caption, BOOL pressed);

  // A click: a check box toggles; a push button with a menu opens it. Not consumed: the
  // parent still receives the click.
  BOOL OnClicked();
  void OnMouseMove(UINT flags, CPoint point);
  void OnMouseLeave();
  void OnKillFocus(CWnd* new_focus);
  void OnCancelMode();
  UINT OnGetDlgCode();
  void OnSysColorChange();
  LRESULT OnSetStyle(WPARAM style, LPARAM redraw);
  LRESULT OnSetCheck(WPARAM check, LPARAM);
  LRESULT OnGetCheck(WPARAM, LPARAM);
  // Owner-drawn items of the button's menu are measured by the kit; typed characters find
  // the kit's shortcuts.
  LRESULT OnMeasureItem(WPARAM wparam, LPARAM lparam);
  LRESULT OnMenuChar(WPARAM wparam, LPARAM lparam);

  DECLARE_MESSAGE_MAP()

 private:
  void FreeImages();
  void SetDefaultColors();
  void Repaint();
  // The image's place in `item` for an image of `size`; moves the caption's left edge right
  // of it when there is a caption.
  CRect PlaceImage(const CRect& item, SIZE size, BOOL has_caption, CRect* caption) const;
  BOOL UseInImage() const;

  COLORREF m_colors[kColorSlots];
  BOOL m_hovered = FALSE;
  BOOL m_pressed = FALSE;
  BOOL m_focused = FALSE;
  BOOL m_isDefault = FALSE;
  BOOL m_isCheckBox = FALSE;
  BOOL m_checked = FALSE;
  UINT m_buttonType = 0;
  HICON m_iconIn = nullptr;
  HICON m_iconOut = nullptr;
  SIZE m_iconInSize{};
  SIZE m_iconOutSize{};
  HBITMAP m_bitmapIn = nullptr;
  HBITMAP m_bitmapOut = nullptr;
  HBITMAP m_maskIn = nullptr;
  HBITMAP m_maskOut = nullptr;
  SIZE m_bitmapInSize{};
  SIZE m_bitmapOutSize{};
  COLORREF m_transparentIn = 0;
  COLORREF m_transparentOut = 0;
  UINT m_menu = 0;
  BCMenu m_menuObject;
  BOOL m_menuOpen = FALSE;
  HWND m_menuParent = nullptr;
  HWND m_callbackWindow = nullptr;
  UINT m_callbackMessage = 0;
  LPARAM m_callbackLParam = 0;
};

class CBitSlider : public CSliderCtrl {
 public:
  CBitSlider() = default;
  ~CBitSlider() override;

  // Whether MoveSlider and the drawing show the value box.
  void SetValueBoxVisible(BOOL visible) { m_valueBoxShown = visible ? TRUE : FALSE; }
  BOOL valueBoxVisible() const { return m_valueBoxShown; }
  // Once only (and not for id 0): lays the bitmap thumb (strip `thumb_bitmap` in frames of the
  // given size) over the track bar's thumb and gives the slider and the thumb a tooltip with
  // the position in percent.
  void EnableTooltip(UINT thumb_bitmap, int frame_width, int frame_height);
  // Loads the channel right and left of the thumb as single frames and sizes the slider to
  // the second without moving it.
  void SetSkinBitmaps(UINT after_thumb, UINT before_thumb);
  // Stores the value box's gap and height; the first call creates the box (an edit control
  // with id 65535, a child of the slider's parent). `formatter` is not used.
  void CreateValueBox(void* formatter, int gap, int height);
  // Gives the value box a copy of `font` with the default character set.
  void SetValueFont(CFont* font, BOOL redraw = TRUE);
  // Pixels from the slider's top edge to the thumb window's.
  void SetThumbOffset(int offset) { m_thumbOffset = offset; }
  void SetSliderCursor(HCURSOR cursor) { m_cursor = cursor; }
  void SetThumbCursor(HCURSOR cursor) { m_thumb.m_cursor = cursor; }
  // Moves the value box below `rect` (when shown) and the slider to `rect`.
  void MoveSlider(LPCRECT rect, BOOL repaint = TRUE);
  // Shows or hides the value box (once it exists) and the slider.
  void ShowSlider(int command);
  // The position as "35%" on both tools; the slider is redrawn.
  void UpdateTooltipText();
  // Draws the channel around the thumb window's place and writes the value box; `painting`
  // also moves the thumb window there.
  void DrawSkin(CDC* dc, BOOL painting);
  // Where the thumb window belongs: `thumb offset` from the top, its left edge half the width
  // difference from the track bar's thumb (truncated toward zero).
  void GetThumbWindowRect(LPRECT rect);
  void FreeSkinBitmaps();

  BOOL PreTranslateMessage(MSG* message) override;

  CEdit& valueBox() { return m_valueBox; }
  CBitWnd& thumb() { return m_thumb; }
  CToolTipCtrl& tooltip() { return m_tooltip; }
  HCURSOR sliderCursor() const { return m_cursor; }

 protected:
  void OnPaint();
  BOOL OnEraseBkgnd(CDC* dc);
  void OnMouseMove(UINT flags, CPoint point);
  void OnLButtonDown(UINT flags, CPoint point);
  void OnLButtonUp(UINT flags, CPoint point);
  BOOL OnMouseWheel(UINT flags, short delta, CPoint point);
  BOOL OnSetCursor(CWnd* window, UINT hit_test, UINT message);

  DECLARE_MESSAGE_MAP()

 private:
  CBitWnd m_thumb;
  CSkinBitmap* m_beforeThumb = nullptr;
  CSkinBitmap* m_afterThumb = nullptr;
  HCURSOR m_cursor = nullptr;
  BOOL m_ownsBitmaps = FALSE;
  int m_thumbOffset = 0;
  CToolTipCtrl m_tooltip;
  CFont m_valueFont;
  BOOL m_valueBoxShown = FALSE;
  int m_valueBoxGap = 0;
  int m_valueBoxHeight = 14;
  CEdit m_valueBox;
  BOOL m_valueBoxCreated = FALSE;
};
