/*
 * Gives GDI structures and handles value classes and owners that can be passed straight to the
 * plain calls. The geometry classes add no data to their structures; the handle classes hold one
 * raw handle and a flag that decides whether the destructor deletes it. CDC mostly forwards to the
 * GDI function of the same name with its own handle. Selecting an object into a CDC does not
 * transfer ownership, so the previous object should be selected back before the selected one is
 * destroyed.
 */
#pragma once
// MFC-style drawing classes over the GDI handles: CPoint, CSize, CRect, CGdiObject with
// CBitmap, CFont, CBrush and CPen, and CDC. Objects that wrap a handle own it unless it was
// attached with FromHandle (temporary wrappers, owned by the platform and dropped when the
// handle is deleted).

#include <string_view>
#include <utility>

#include "platform/base_types.h"
#include "platform/gdi/gdi.h"

#pragma GCC visibility push(default)

// Has no fields beyond SIZE, so it can be handed to calls that take a SIZE or a pointer to one.
class CSize : public SIZE {
 public:
  CSize() : SIZE{0, 0} {}
  CSize(int width, int height) : SIZE{width, height} {}
  CSize(SIZE size) : SIZE(size) {}  // NOLINT(google-explicit-constructor): MFC converts freely
  bool operator==(const SIZE& other) const { return cx == other.cx && cy == other.cy; }
};

// Offset changes the point itself, while the operators return a new value.
class CPoint : public POINT {
 public:
  CPoint() : POINT{0, 0} {}
  CPoint(int x_value, int y_value) : POINT{x_value, y_value} {}
  CPoint(POINT point) : POINT(point) {}  // NOLINT(google-explicit-constructor)
  void Offset(int dx, int dy) {
    x += dx;
    y += dy;
  }
  bool operator==(const POINT& other) const { return x == other.x && y == other.y; }
  CPoint operator+(SIZE size) const { return {x + size.cx, y + size.cy}; }
  CPoint operator-(SIZE size) const { return {x - size.cx, y - size.cy}; }
  // The difference of two points is a size, (5, 7) minus (2, 3) being 3 by 4, whereas subtracting
  // a size gives a point.
  CSize operator-(POINT other) const { return {x - other.x, y - other.y}; }
};

// Right and bottom lie just outside the rectangle, so (10, 10, 30, 25) is 20 wide and 15 high. The
// constructors keep the sides as given, even reversed, and Width or Height is then negative until
// NormalizeRect is called.
class CRect : public RECT {
 public:
  CRect() : RECT{0, 0, 0, 0} {}
  CRect(int l, int t, int r, int b) : RECT{l, t, r, b} {}
  CRect(const RECT& rect) : RECT(rect) {}  // NOLINT(google-explicit-constructor)
  CRect(POINT top_left, SIZE size)
      : RECT{top_left.x, top_left.y, top_left.x + size.cx, top_left.y + size.cy} {}
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  CSize Size() const { return {Width(), Height()}; }
  CPoint TopLeft() const { return {left, top}; }
  CPoint BottomRight() const { return {right, bottom}; }
  // Integer division drops the half: the centre of (0, 0, 5, 5) is (2, 2).
  CPoint CenterPoint() const { return {(left + right) / 2, (top + bottom) / 2}; }
  BOOL IsRectEmpty() const { return ::IsRectEmpty(this); }
  // Stricter than IsRectEmpty: (5, 5, 5, 9) has no width and is empty, but it is not null.
  BOOL IsRectNull() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
  // The left and top edges count as inside, the right and bottom ones do not: in (0, 0, 10, 10), x
  // 9 is inside and x 10 is outside.
  BOOL PtInRect(POINT point) const { return ::PtInRect(this, point); }
  void SetRect(int l, int t, int r, int b) { *this = CRect(l, t, r, b); }
  void SetRectEmpty() { *this = CRect(); }
  void OffsetRect(int dx, int dy) { ::OffsetRect(this, dx, dy); }
  void OffsetRect(POINT point) { ::OffsetRect(this, point.x, point.y); }
  // Each side moves outwards, so the size grows by twice the amount: 20 by 15 inflated by (2, 3)
  // becomes 24 by 21.
  void InflateRect(int dx, int dy) { ::InflateRect(this, dx, dy); }
  void DeflateRect(int dx, int dy) { ::InflateRect(this, -dx, -dy); }
  // Moves the top-left corner to (x, y) and keeps the size: with left 10 and x 25, both sides move
  // by 15.
  void MoveToXY(int x, int y) { ::OffsetRect(this, x - left, y - top); }
  // Puts reversed sides in order: (30, 5, 10, 20) becomes (10, 5, 30, 20).
  void NormalizeRect() {
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
  }
  // The result replaces this rectangle; FALSE means that the two have no area in common.
  BOOL IntersectRect(const RECT* a, const RECT* b) { return ::IntersectRect(this, a, b); }
  BOOL UnionRect(const RECT* a, const RECT* b) { return ::UnionRect(this, a, b); }
  bool operator==(const RECT& other) const { return ::EqualRect(this, &other) != FALSE; }
  // Lets a CRect stand where a call wants a rectangle pointer. The pointer is to this object, so
  // the call may change it, and it must not be kept beyond the rectangle's life.
  operator LPRECT() { return this; }         // NOLINT(google-explicit-constructor)
  operator LPCRECT() const { return this; }  // NOLINT(google-explicit-constructor)
};

// Base of the handle owners. An object is empty, owns its handle, or is a temporary wrapper from
// the table; only the owner deletes the handle when destroyed.
class CGdiObject {
 public:
  CGdiObject() = default;
  virtual ~CGdiObject();
  // Copying is ruled out because two owners would each delete the same handle.
  CGdiObject(const CGdiObject&) = delete;
  CGdiObject& operator=(const CGdiObject&) = delete;

  // Wraps a handle without owning it; the wrapper lives until the handle is deleted through
  // DeleteObject of an owning wrapper or the process ends.
  static CGdiObject* FromHandle(HGDIOBJ object);
  // Takes over ownership. Fails on a null handle or when this object already holds one.
  BOOL Attach(HGDIOBJ object);
  HGDIOBJ Detach();
  // Deletes the owned handle.
  BOOL DeleteObject();
  // Null when the object is empty; ownership stays here.
  HGDIOBJ GetSafeHandle() const { return m_hObject; }
  operator HGDIOBJ() const { return m_hObject; }  // NOLINT(google-explicit-constructor)
  int GetObject(int size, LPVOID buffer) const { return ::GetObject(m_hObject, size, buffer); }
  BOOL CreateStockObject(int which);

  // Public, so it can be set directly, but that skips the check in Attach, and the destructor of
  // an owner deletes whatever handle it finds here.
  HGDIOBJ m_hObject = nullptr;

 protected:
  // The table sets temporary_ on the wrappers it makes.
  friend struct AfxTemporaryObjects;
  bool temporary_ = false;  // a FromHandle wrapper: never deletes the handle
};

class CBitmap : public CGdiObject {
 public:
  // Hides the base version to return the derived type. Asking for a handle under an unrelated
  // class replaces its wrapper, so keep to the class that matches the handle.
  static CBitmap* FromHandle(HBITMAP bitmap);
  BOOL CreateCompatibleBitmap(class CDC* dc, int width, int height);
  BOOL CreateBitmap(int width, int height, UINT planes, UINT bits_per_pixel, const void* bits);
  // From the current resource module.
  BOOL LoadBitmap(UINT id);
  int GetBitmap(BITMAP* bitmap) const { return GetObject(sizeof(BITMAP), bitmap); }
  // Only a cast, with no check that the handle really is a bitmap; the conversions in the classes
  // below work the same way.
  operator HBITMAP() const { return static_cast<HBITMAP>(m_hObject); }  // NOLINT
};

class CFont : public CGdiObject {
 public:
  static CFont* FromHandle(HFONT font);
  BOOL CreateFontIndirect(const LOGFONT* font);
  // `point_size` in tenths of a point at 96 pixels per inch: height -MulDiv(size, 96, 720).
  BOOL CreatePointFont(int point_size, LPCSTR face, class CDC* dc = nullptr);
  // Reads lfHeight as tenths of a point, unlike CreateFontIndirect, which takes the structure as
  // it is.
  BOOL CreatePointFontIndirect(const LOGFONT* font, class CDC* dc = nullptr);
  int GetLogFont(LOGFONT* font) const { return GetObject(sizeof(LOGFONT), font); }
  operator HFONT() const { return static_cast<HFONT>(m_hObject); }  // NOLINT
};

class CBrush : public CGdiObject {
 public:
  CBrush() = default;
  // A constructor cannot report failure; if the brush could not be made, GetSafeHandle returns
  // null.
  explicit CBrush(COLORREF color) { CreateSolidBrush(color); }
  static CBrush* FromHandle(HBRUSH brush);
  BOOL CreateSolidBrush(COLORREF color);
  operator HBRUSH() const { return static_cast<HBRUSH>(m_hObject); }  // NOLINT
};

class CPen : public CGdiObject {
 public:
  CPen() = default;
  // As with CBrush, a failed creation shows only as a null handle.
  CPen(int style, int width, COLORREF color) { CreatePen(style, width, color); }
  static CPen* FromHandle(HPEN pen);
  BOOL CreatePen(int style, int width, COLORREF color);
  operator HPEN() const { return static_cast<HPEN>(m_hObject); }  // NOLINT
};

class CDC;

// Puts back the object that was selected before, when the scope ends.
class [[nodiscard]] ScopedSelection {
 public:
  // Selects at once and remembers what was there. The device context must outlive the scope, and
  // the selected object should be declared before it, so that it is deselected before it is
  // destroyed.
  ScopedSelection(HDC dc, HGDIOBJ object) : dc_(dc), previous_(::SelectObject(dc, object)) {}
  ~ScopedSelection() {
    if (previous_ != nullptr) ::SelectObject(dc_, previous_);
  }
  // A copy would put the old object back a second time, possibly after something else had been
  // selected.
  ScopedSelection(const ScopedSelection&) = delete;
  ScopedSelection& operator=(const ScopedSelection&) = delete;
  // False when the selection failed (nothing to restore).
  explicit operator bool() const { return previous_ != nullptr; }

 private:
  HDC dc_;
  HGDIOBJ previous_;
};

// Holds one device context, with the same ownership rules as CGdiObject: an owner deletes it when
// destroyed, a temporary wrapper does not.
class CDC {
 public:
  CDC() = default;
  virtual ~CDC();
  CDC(const CDC&) = delete;
  CDC& operator=(const CDC&) = delete;

  // A temporary wrapper (owned by the platform, dropped with the device context).
  static CDC* FromHandle(HDC dc);
  // The destructor ends an attached context with DeleteDC. One obtained from GetDC needs ReleaseDC
  // instead, so detach it before this object goes.
  BOOL Attach(HDC dc);
  HDC Detach();
  HDC GetSafeHdc() const { return m_hDC; }
  operator HDC() const { return m_hDC; }  // NOLINT(google-explicit-constructor)

  BOOL CreateCompatibleDC(CDC* reference);
  // Deletes a memory device context made by CreateCompatibleDC.
  BOOL DeleteDC();

  // Return the previously selected object as a temporary wrapper, nullptr on failure.
  CGdiObject* SelectObject(CGdiObject* object);
  CBitmap* SelectObject(CBitmap* bitmap);
  CFont* SelectObject(CFont* font);
  CBrush* SelectObject(CBrush* brush);
  CPen* SelectObject(CPen* pen);
  // Works on raw handles and returns the previous one without making a wrapper, so nothing enters
  // the table.
  HGDIOBJ SelectObject(HGDIOBJ object) { return ::SelectObject(m_hDC, object); }
  CGdiObject* SelectStockObject(int which);
  // The result must be kept in a named variable; an unnamed one would end at the same statement
  // and undo the selection at once. It is returned without a copy being made.
  ScopedSelection SelectScoped(HGDIOBJ object) { return ScopedSelection(m_hDC, object); }
  CFont* GetCurrentFont() const;

  COLORREF SetTextColor(COLORREF color) { return ::SetTextColor(m_hDC, color); }
  COLORREF GetTextColor() const { return ::GetTextColor(m_hDC); }
  COLORREF SetBkColor(COLORREF color) { return ::SetBkColor(m_hDC, color); }
  COLORREF GetBkColor() const { return ::GetBkColor(m_hDC); }
  int SetBkMode(int mode) { return ::SetBkMode(m_hDC, mode); }
  int GetBkMode() const { return ::GetBkMode(m_hDC); }
  UINT SetTextAlign(UINT align) { return ::SetTextAlign(m_hDC, align); }
  int SetStretchBltMode(int mode) { return ::SetStretchBltMode(m_hDC, mode); }
  CPoint SetViewportOrg(int x, int y);
  int IntersectClipRect(LPCRECT rect) {
    // The rectangle is read directly, so it must not be null.
    return ::IntersectClipRect(m_hDC, rect->left, rect->top, rect->right, rect->bottom);
  }
  int GetClipBox(LPRECT rect) const { return ::GetClipBox(m_hDC, rect); }
  int GetDeviceCaps(int index) const { return ::GetDeviceCaps(m_hDC, index); }

  BOOL BitBlt(int x, int y, int width, int height, CDC* source, int source_x, int source_y,
              DWORD rop) {
    // A null source becomes a null handle, for raster operations that use no source, such as
    // PATCOPY.
    return ::BitBlt(m_hDC, x, y, width, height, source == nullptr ? nullptr : source->m_hDC,
                    source_x, source_y, rop);
  }
  BOOL StretchBlt(int x, int y, int width, int height, CDC* source, int source_x, int source_y,
                  int source_width, int source_height, DWORD rop) {
    return ::StretchBlt(m_hDC, x, y, width, height, source == nullptr ? nullptr : source->m_hDC,
                        source_x, source_y, source_width, source_height, rop);
  }
  BOOL PatBlt(int x, int y, int width, int height, DWORD rop) {
    return ::PatBlt(m_hDC, x, y, width, height, rop);
  }
  void FillRect(LPCRECT rect, CBrush* brush) {
    ::FillRect(m_hDC, rect, brush == nullptr ? nullptr : static_cast<HBRUSH>(brush->m_hObject));
  }
  void FrameRect(LPCRECT rect, CBrush* brush) {
    ::FrameRect(m_hDC, rect, brush == nullptr ? nullptr : static_cast<HBRUSH>(brush->m_hObject));
  }
  // Fills with a colour and leaves the background colour set to it, as the classic call does.
  void FillSolidRect(LPCRECT rect, COLORREF color);
  // Accepts negative sizes, which Draw3dRect uses for its right and bottom edges.
  void FillSolidRect(int x, int y, int width, int height, COLORREF color);
  void Draw3dRect(LPCRECT rect, COLORREF top_left, COLORREF bottom_right);
  void Draw3dRect(int x, int y, int width, int height, COLORREF top_left, COLORREF bottom_right);
  BOOL DrawEdge(LPRECT rect, UINT edge, UINT flags) { return ::DrawEdge(m_hDC, rect, edge, flags); }
  BOOL Rectangle(int left, int top, int right, int bottom) {
    return ::Rectangle(m_hDC, left, top, right, bottom);
  }
  BOOL Rectangle(LPCRECT rect) {
    // Unlike FillSolidRect and Draw3dRect, does not accept a null rectangle.
    return Rectangle(rect->left, rect->top, rect->right, rect->bottom);
  }
  CPoint MoveTo(int x, int y);
  BOOL LineTo(int x, int y) { return ::LineTo(m_hDC, x, y); }
  COLORREF SetPixel(int x, int y, COLORREF color) { return ::SetPixel(m_hDC, x, y, color); }
  COLORREF GetPixel(int x, int y) const { return ::GetPixel(m_hDC, x, y); }
  BOOL DrawIcon(int x, int y, HICON icon) { return ::DrawIcon(m_hDC, x, y, icon); }

  // Narrow text is UTF-8, wide text UTF-16.
  BOOL TextOut(int x, int y, std::string_view text) {
    return ::TextOutA(m_hDC, x, y, text.data(), static_cast<int>(text.size()));
  }
  BOOL TextOut(int x, int y, std::u16string_view text) {
    return ::TextOutW(m_hDC, x, y, text.data(), static_cast<int>(text.size()));
  }
  int DrawText(std::string_view text, LPRECT rect, UINT format) {
    // The text's length goes along, so it needs no closing zero. With DT_CALCRECT the call writes
    // the measured size into `rect` and draws nothing.
    return ::DrawTextA(m_hDC, text.data(), static_cast<int>(text.size()), rect, format);
  }
  int DrawText(std::u16string_view text, LPRECT rect, UINT format) {
    return ::DrawTextW(m_hDC, text.data(), static_cast<int>(text.size()), rect, format);
  }
  CSize GetTextExtent(std::string_view text) const;
  CSize GetTextExtent(std::u16string_view text) const;
  BOOL GetTextMetrics(TEXTMETRIC* metrics) const { return ::GetTextMetrics(m_hDC, metrics); }

  // Null while the object is empty. As with m_hObject, setting it directly skips the check in
  // Attach.
  HDC m_hDC = nullptr;

 protected:
  friend struct AfxTemporaryObjects;
  bool temporary_ = false;  // a FromHandle wrapper: never deletes the device context
};

#pragma GCC visibility pop
