/*
 * Carries the handle classes' longer methods and the table that gives a bare handle its temporary
 * wrapper. The creation methods pass a new GDI handle to Attach, which makes the object its owner,
 * while FromHandle and the selection calls look the handle up in the table and make a wrapper when
 * none fits. Deleting through a wrapper first drops the table's entry and then destroys the
 * handle. The table has one mutex, held only for the lookup, so a returned pointer is good only
 * until its entry is dropped or replaced.
 */
#include "platform/gdi/afx_gdi.h"

#include <map>
#include <memory>
#include <mutex>

#include "platform/gdi/internal/gdi_objects.h"
#include "platform/gdi/resources.h"

// Temporary wrappers handed out by FromHandle and by the selection calls. Process-wide,
// keyed by handle; a wrapper goes when its handle is deleted through a wrapper.
struct AfxTemporaryObjects {
  std::mutex mutex;
  std::map<HGDIOBJ, std::unique_ptr<CGdiObject>> objects;  // guarded by mutex
  std::map<HDC, std::unique_ptr<CDC>> dcs;                 // guarded by mutex

  // Never destroyed, so wrappers with static lifetime can still call Forget from their destructors
  // while the process exits.
  static AfxTemporaryObjects& Get() {
    static auto* objects = new AfxTemporaryObjects;  // used until the process ends
    return *objects;
  }

  template <typename T>
  T* Wrap(HGDIOBJ handle) {
    // A null handle gives a null wrapper and no entry, which is how a failed selection comes back
    // as nullptr.
    if (handle == nullptr) return nullptr;
    std::lock_guard lock(mutex);
    auto& slot = objects[handle];
    // A wrapper made earlier as another class is replaced; callers never keep them long.
    if (slot == nullptr || dynamic_cast<T*>(slot.get()) == nullptr) {
      auto made = std::make_unique<T>();
      made->m_hObject = handle;
      made->temporary_ = true;
      // Replacing destroys the earlier wrapper, and pointers to it become invalid. Its temporary_
      // flag keeps the destructor from deleting the handle, and from locking the mutex again
      // through Forget. A CFont wrapper asked for as CGdiObject is kept, but a plain CGdiObject
      // asked for as CFont is replaced.
      slot = std::move(made);
    }
    return static_cast<T*>(slot.get());
  }

  void Forget(HGDIOBJ handle) {
    std::lock_guard lock(mutex);
    // Destroys the wrapper, if there is one; an unknown handle changes nothing.
    objects.erase(handle);
  }

  CDC* WrapDc(HDC dc) {
    if (dc == nullptr) return nullptr;
    std::lock_guard lock(mutex);
    // Needs no class check like the one in Wrap, since each entry is a plain CDC.
    auto& slot = dcs[dc];
    if (slot == nullptr) {
      slot = std::make_unique<CDC>();
      slot->m_hDC = dc;
      slot->temporary_ = true;
    }
    return slot.get();
  }

  void ForgetDc(HDC dc) {
    std::lock_guard lock(mutex);
    dcs.erase(dc);
  }
};

namespace platform::internal {

void ForgetTemporaryDc(HDC dc) { AfxTemporaryObjects::Get().ForgetDc(dc); }

void ForgetTemporaryObject(HGDIOBJ object) { AfxTemporaryObjects::Get().Forget(object); }

}  // namespace platform::internal

CGdiObject::~CGdiObject() {
  // Only owners delete. DeleteObject does nothing without a handle, so a detached or never filled
  // object is fine here.
  if (!temporary_) DeleteObject();
}

CGdiObject* CGdiObject::FromHandle(HGDIOBJ object) {
  return AfxTemporaryObjects::Get().Wrap<CGdiObject>(object);
}

BOOL CGdiObject::Attach(HGDIOBJ object) {
  // An object holds one handle at a time. Call DeleteObject or Detach before creating or attaching
  // another, or this returns FALSE and keeps the old one.
  if (object == nullptr || m_hObject != nullptr) return FALSE;
  m_hObject = object;
  return TRUE;
}

// Ownership passes to the caller, and the object is empty and can be used again.
HGDIOBJ CGdiObject::Detach() { return std::exchange(m_hObject, nullptr); }

BOOL CGdiObject::DeleteObject() {
  if (m_hObject == nullptr) return FALSE;
  // The handle is kept in a local because Forget destroys this very object when it is the
  // temporary wrapper. No member may be touched after that call.
  HGDIOBJ handle = Detach();
  AfxTemporaryObjects::Get().Forget(handle);
  return ::DeleteObject(handle);
}

BOOL CGdiObject::CreateStockObject(int which) { return Attach(::GetStockObject(which)); }

CBitmap* CBitmap::FromHandle(HBITMAP bitmap) {
  return AfxTemporaryObjects::Get().Wrap<CBitmap>(bitmap);
}

BOOL CBitmap::CreateCompatibleBitmap(CDC* dc, int width, int height) {
  if (dc == nullptr) return FALSE;
  return Attach(::CreateCompatibleBitmap(dc->m_hDC, width, height));
}

BOOL CBitmap::CreateBitmap(int width, int height, UINT planes, UINT bits_per_pixel,
                           const void* bits) {
  return Attach(::CreateBitmap(width, height, planes, bits_per_pixel, bits));
}

BOOL CBitmap::LoadBitmap(UINT id) {
  // Passes the numeric id in the form of a resource name, as the Windows call expects.
  return Attach(::LoadBitmap(platform::CurrentResourceModule(), MAKEINTRESOURCE(id)));
}

CFont* CFont::FromHandle(HFONT font) { return AfxTemporaryObjects::Get().Wrap<CFont>(font); }

BOOL CFont::CreateFontIndirect(const LOGFONT* font) { return Attach(::CreateFontIndirect(font)); }

BOOL CFont::CreatePointFont(int point_size, LPCSTR face, CDC* dc) {
  LOGFONT font{};
  font.lfCharSet = DEFAULT_CHARSET;
  // Still in tenths of a point here; CreatePointFontIndirect turns it into pixels.
  font.lfHeight = point_size;
  if (face != nullptr) {
    // Stops one short of the array, so that the zeroed last element ends the name. Longer names
    // are cut, and a null face leaves the name empty.
    for (int i = 0; i < LF_FACESIZE - 1 && face[i] != '\0'; ++i) font.lfFaceName[i] = face[i];
  }
  return CreatePointFontIndirect(&font, dc);
}

// Works at a fixed 96 pixels per inch and ignores `dc`. The caller's structure is copied first and
// stays unchanged.
BOOL CFont::CreatePointFontIndirect(const LOGFONT* font, CDC* dc) {
  if (font == nullptr) return FALSE;
  (void)dc;
  LOGFONT copy = *font;
  // Tenths of a point at 96 pixels per inch; a negative height asks for the character height.
  const int pixels = MulDiv(copy.lfHeight, 96, 720);
  // The sign of the given height does not matter: 120 and -120 both become 16 pixels and then -16.
  copy.lfHeight = -(pixels < 0 ? -pixels : pixels);
  return CreateFontIndirect(&copy);
}

CBrush* CBrush::FromHandle(HBRUSH brush) { return AfxTemporaryObjects::Get().Wrap<CBrush>(brush); }

BOOL CBrush::CreateSolidBrush(COLORREF color) { return Attach(::CreateSolidBrush(color)); }

CPen* CPen::FromHandle(HPEN pen) { return AfxTemporaryObjects::Get().Wrap<CPen>(pen); }

BOOL CPen::CreatePen(int style, int width, COLORREF color) {
  return Attach(::CreatePen(style, width, color));
}

CDC::~CDC() {
  // A context that was detached, or belongs to someone else as a temporary wrapper does, is left
  // alone.
  if (!temporary_ && m_hDC != nullptr) DeleteDC();
}

CDC* CDC::FromHandle(HDC dc) { return AfxTemporaryObjects::Get().WrapDc(dc); }

BOOL CDC::Attach(HDC dc) {
  if (dc == nullptr || m_hDC != nullptr) return FALSE;
  m_hDC = dc;
  return TRUE;
}

HDC CDC::Detach() { return std::exchange(m_hDC, nullptr); }

BOOL CDC::CreateCompatibleDC(CDC* reference) {
  // Without a reference the null handle is passed on, which asks for a context compatible with the
  // screen.
  return Attach(::CreateCompatibleDC(reference == nullptr ? nullptr : reference->m_hDC));
}

BOOL CDC::DeleteDC() {
  if (m_hDC == nullptr) return FALSE;
  // Kept in a local for the same reason as in CGdiObject::DeleteObject: ForgetDc may destroy this
  // wrapper.
  HDC dc = Detach();
  AfxTemporaryObjects::Get().ForgetDc(dc);
  return ::DeleteDC(dc);
}

CGdiObject* CDC::SelectObject(CGdiObject* object) {
  if (object == nullptr) return nullptr;
  // The result wraps the previous handle without owning it, even if an owning object for it exists
  // elsewhere. Callers keep it to select it back when they are done.
  return CGdiObject::FromHandle(::SelectObject(m_hDC, object->m_hObject));
}

CBitmap* CDC::SelectObject(CBitmap* bitmap) {
  if (bitmap == nullptr) return nullptr;
  // The cast relies on GDI returning the previous object of the same kind as the one selected,
  // here a bitmap; the overloads below do the same for theirs.
  return CBitmap::FromHandle(static_cast<HBITMAP>(::SelectObject(m_hDC, bitmap->m_hObject)));
}

CFont* CDC::SelectObject(CFont* font) {
  if (font == nullptr) return nullptr;
  return CFont::FromHandle(static_cast<HFONT>(::SelectObject(m_hDC, font->m_hObject)));
}

CBrush* CDC::SelectObject(CBrush* brush) {
  if (brush == nullptr) return nullptr;
  return CBrush::FromHandle(static_cast<HBRUSH>(::SelectObject(m_hDC, brush->m_hObject)));
}

CPen* CDC::SelectObject(CPen* pen) {
  if (pen == nullptr) return nullptr;
  return CPen::FromHandle(static_cast<HPEN>(::SelectObject(m_hDC, pen->m_hObject)));
}

CGdiObject* CDC::SelectStockObject(int which) {
  return CGdiObject::FromHandle(::SelectObject(m_hDC, ::GetStockObject(which)));
}

CFont* CDC::GetCurrentFont() const {
  return CFont::FromHandle(static_cast<HFONT>(::GetCurrentObject(m_hDC, OBJ_FONT)));
}

CPoint CDC::SetViewportOrg(int x, int y) {
  POINT previous{0, 0};
  ::SetViewportOrgEx(m_hDC, x, y, &previous);
  return previous;
}

void CDC::FillSolidRect(LPCRECT rect, COLORREF color) {
  // A null rectangle leaves the background colour unchanged too.
  if (rect == nullptr) return;
  ::SetBkColor(m_hDC, color);
  // Made for this one fill and deleted right after it, so no handle is left behind.
  HBRUSH brush = ::CreateSolidBrush(color);
  ::FillRect(m_hDC, rect, brush);
  ::DeleteObject(brush);
}

void CDC::FillSolidRect(int x, int y, int width, int height, COLORREF color) {
  // A negative size extends to the left or upwards from (x, y).
  RECT rect{x, y, x + width, y + height};
  // Swapping gives the fill an ordered rectangle: x 10 with width -1 spans 10 to 9 and becomes 9
  // to 10, the single column 9.
  if (rect.right < rect.left) std::swap(rect.left, rect.right);
  if (rect.bottom < rect.top) std::swap(rect.top, rect.bottom);
  FillSolidRect(&rect, color);
}

void CDC::Draw3dRect(LPCRECT rect, COLORREF top_left, COLORREF bottom_right) {
  if (rect == nullptr) return;
  Draw3dRect(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, top_left,
             bottom_right);
}

void CDC::Draw3dRect(int x, int y, int width, int height, COLORREF top_left,
                     COLORREF bottom_right) {
  // Top and left stop one pixel short, so the other two edges own the shared corners. At (0, 0)
  // with size 10 by 10 the top covers columns 0 to 8 of row 0.
  FillSolidRect(x, y, width - 1, 1, top_left);
  FillSolidRect(x, y, 1, height - 1, top_left);
  // Starts at the exclusive edge and reaches back by one: with x 0 and width 10 this fills column
  // 9 over the full height, and the next line does row 9 over the full width.
  FillSolidRect(x + width, y, -1, height, bottom_right);
  FillSolidRect(x, y + height, width, -1, bottom_right);
}

CPoint CDC::MoveTo(int x, int y) {
  POINT previous{0, 0};
  ::MoveToEx(m_hDC, x, y, &previous);
  return previous;
}

CSize CDC::GetTextExtent(std::string_view text) const {
  SIZE size{0, 0};
  ::GetTextExtentPoint32A(m_hDC, text.data(), static_cast<int>(text.size()), &size);
  return size;
}

CSize CDC::GetTextExtent(std::u16string_view text) const {
  SIZE size{0, 0};
  ::GetTextExtentPoint32W(m_hDC, text.data(), static_cast<int>(text.size()), &size);
  return size;
}
