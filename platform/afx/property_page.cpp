/*
 * Runs a property page as a reference-counted child dialog that a property frame drives through
 * IPropertyPage. The frame gives the page a site and its objects, activates it in a parent window,
 * applies it and deactivates it. A non-null m_hWnd means the page is active, and m_bModified
 * decides whether Apply has work to do and is reported to the site on each change. The page holds
 * references on its site and objects until they are replaced or the page is destroyed, and counts
 * itself in the module that was current when it was made.
 */
#include "platform/afx/property_page.h"

#include "platform/afx/module.h"
#include "platform/afx/registration.h"
#include "platform/com/bstr.h"
#include "platform/controls/controls.h"
#include "platform/gdi/gdi.h"

COlePropertyPage::COlePropertyPage(const DialogTemplate& page_template, UINT caption_id)
    : CDialog(page_template), m_captionId(caption_id), m_module(AfxGetModuleState()) {
  // The module is remembered from construction, so the destructor lowers the same counter even
  // when another module is current by then.
  if (m_module != nullptr) ++m_module->object_count;
}

COlePropertyPage::~COlePropertyPage() {
  // The window goes first, while the objects and the site are still held, because destroying it
  // can run page code that uses them.
  if (m_hWnd != nullptr) DestroyWindow();
  ReleaseObjects();
  SafeRelease(&m_site);
  if (m_module != nullptr) --m_module->object_count;
}

void COlePropertyPage::SetHelpInfo(LPCSTR doc_string, LPCSTR help_file, DWORD help_context) {
  m_docString = doc_string != nullptr ? doc_string : "";
  m_helpFile = help_file != nullptr ? help_file : "";
  m_helpContext = help_context;
}

void COlePropertyPage::SetModifiedFlag(BOOL modified) {
  m_bModified = modified ? TRUE : FALSE;
  // Without a site only the flag changes; a site set later is not told of the earlier change.
  if (m_site != nullptr) {
    m_site->OnStatusChange(m_bModified ? PROPPAGESTATUS_DIRTY : PROPPAGESTATUS_CLEAN);
  }
}

BOOL COlePropertyPage::PreTranslateMessage(MSG* /*message*/) { return FALSE; }

void COlePropertyPage::OnOK() {}

void COlePropertyPage::OnCancel() {}

HRESULT COlePropertyPage::QueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IPropertyPage) {
    *object = static_cast<IPropertyPage*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG COlePropertyPage::AddRef() { return ++m_references; }

ULONG COlePropertyPage::Release() {
  // The count starts at 1 for the creator. It is copied to a local because the member no longer
  // exists after the delete.
  ULONG left = --m_references;
  if (left == 0) delete this;
  return left;
}

HRESULT COlePropertyPage::SetPageSite(IPropertyPageSite* site) {
  // The new site is referenced before the old one is released, so setting the same site again
  // cannot drop its last reference. Null just lets go of the old site.
  if (site != nullptr) site->AddRef();
  SafeRelease(&m_site);
  m_site = site;
  return S_OK;
}

HRESULT COlePropertyPage::Activate(HWND parent, LPCRECT rect, BOOL /*modal*/) {
  // An active page refuses a second activation; Deactivate must come first.
  if (parent == nullptr || m_hWnd != nullptr) return E_FAIL;
  if (!Create(CWnd::FromHandle(parent))) return E_FAIL;
  if (rect != nullptr) MoveWindow(rect, FALSE);
  return S_OK;
}

HRESULT COlePropertyPage::Deactivate() {
  if (m_hWnd == nullptr) return E_UNEXPECTED;
  DestroyWindow();
  return S_OK;
}

HRESULT COlePropertyPage::GetPageInfo(PROPPAGEINFO* info) {
  if (info == nullptr) return E_POINTER;
  // The page's size is its template's at the template's own font, as its window will be.
  HFONT font = CreateDialogFont(Template());
  const RECT pixels =
      DialogUnitsToPixels(RECT{0, 0, Template().cx, Template().cy}, DialogBaseUnits(font));
  DeleteObject(font);
  const char* title = nullptr;
  {
    // The caption id belongs to the module that made the page, while the frame may call with
    // another module current. The inner block limits the switch to the lookup.
    AFX_MANAGE_STATE(m_module);
    title = AfxFindStringResource(m_captionId);
  }
  *info = PROPPAGEINFO{};
  info->cb = sizeof(PROPPAGEINFO);
  info->size = SIZE{pixels.right - pixels.left, pixels.bottom - pixels.top};
  // A missing caption resource gives an empty title, not a failure. The description and help file
  // stay null when they are empty.
  info->pszTitle = com::TaskStringFromUtf8(title != nullptr ? title : "");
  if (!m_docString.empty()) info->pszDocString = com::TaskStringFromUtf8(m_docString);
  if (!m_helpFile.empty()) info->pszHelpFile = com::TaskStringFromUtf8(m_helpFile);
  info->dwHelpContext = m_helpContext;
  return info->pszTitle != nullptr ? S_OK : E_OUTOFMEMORY;
}

void COlePropertyPage::ReleaseObjects() {
  for (IUnknown* object : m_objects) object->Release();
  m_objects.clear();
}

HRESULT COlePropertyPage::SetObjects(ULONG count, IUnknown** objects) {
  if (count > 0 && objects == nullptr) return E_POINTER;
  ReleaseObjects();
  // Null entries are skipped, so GetObjects can hold fewer than `count` objects and its indexes
  // need not match the caller's array. A count of 0 just empties the list.
  for (ULONG i = 0; i < count; ++i) {
    if (objects[i] == nullptr) continue;
    objects[i]->AddRef();
    m_objects.push_back(objects[i]);
  }
  return S_OK;
}

HRESULT COlePropertyPage::Show(UINT command) {
  if (m_hWnd == nullptr) return E_UNEXPECTED;
  ShowWindow(static_cast<int>(command));
  return S_OK;
}

// Both results are success codes, so a caller must compare with S_OK; SUCCEEDED is true for a
// clean page too.
HRESULT COlePropertyPage::IsPageDirty() { return m_bModified ? S_OK : S_FALSE; }

HRESULT COlePropertyPage::Apply() {
  if (!m_bModified) return S_OK;
  // UpdateData(TRUE) runs the page's DoDataExchange in the saving direction. When it fails, the
  // flag stays set and the page can be applied again. Without a window there are no controls to
  // read, and only the flag is cleared.
  if (m_hWnd != nullptr && !UpdateData(TRUE)) return E_FAIL;
  SetModifiedFlag(FALSE);
  return S_OK;
}

void DDP_PostProcessing(CDataExchange* /*exchange*/) {}

COlePropertyPageFactory::COlePropertyPageFactory(REFCLSID clsid, AfxCreateObjectFunction create,
                                                 LPCSTR progid, UINT type_name_id)
    : COleObjectFactoryEx(clsid, create, FALSE, progid), m_typeNameId(type_name_id) {}

BOOL COlePropertyPageFactory::UpdateRegistry(BOOL register_class) {
  if (register_class) {
    // No flags are passed, so the default applies and no ThreadingModel value is written.
    return AfxOleRegisterPropertyPageClass(AfxGetInstanceHandle(), m_clsid, m_typeNameId);
  }
  return AfxOleUnregisterClass(m_clsid, nullptr);
}

DialogTemplate AfxPlaceholderPageTemplate(UINT id, const char* font_face, int font_points,
                                          const char* text) {
  // The page itself lacks WS_VISIBLE while its static has it, so the text appears together with
  // the page. The static ends at 7 + 229 = 236 across and 25 + 16 = 41 down, inside the 250 x 62
  // page.
  return {
      .id = id,
      .caption = "",
      .style = WS_CHILD,
      .cx = 250,
      .cy = 62,
      .font_face = font_face,
      .font_points = font_points,
      .controls = {{.class_name = WC_STATIC,
                    .id = -1,
                    .text = text,
                    .style = WS_VISIBLE,
                    .x = 7,
                    .y = 25,
                    .cx = 229,
                    .cy = 16}},
  };
}
