#include "platform/afx/property_page.h"

#include "platform/afx/module.h"

COlePropertyPage::COlePropertyPage(UINT template_id, UINT caption_id)
    : m_templateId(template_id), m_captionId(caption_id), m_module(AfxGetModuleState()) {
  if (m_module != nullptr) ++m_module->object_count;
}

COlePropertyPage::~COlePropertyPage() {
  if (m_module != nullptr) --m_module->object_count;
}

HRESULT COlePropertyPage::QueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (iid == IID_IUnknown) {
    *object = static_cast<IUnknown*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG COlePropertyPage::AddRef() { return ++m_references; }

ULONG COlePropertyPage::Release() {
  ULONG left = --m_references;
  if (left == 0) delete this;
  return left;
}
