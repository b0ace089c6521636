#include "camera_viewer/movani_prop_page.h"

#include <new>

#include "camera_viewer/movani_ids.h"
#include "platform/afx/registration.h"

CMovaniPropPage::CMovaniPropPageFactory CMovaniPropPage::factory;

CMovaniPropPage::CMovaniPropPageFactory::CMovaniPropPageFactory()
    : COleObjectFactoryEx(CLSID_MovaniPropPage, &CMovaniPropPage::CreateObject, FALSE,
                          kMovaniPropPageProgId) {}

BOOL CMovaniPropPage::CMovaniPropPageFactory::UpdateRegistry(BOOL register_class) {
  if (register_class) {
    return AfxOleRegisterPropertyPageClass(AfxGetInstanceHandle(), m_clsid, IDS_MOVANI_PPG);
  }
  return AfxOleUnregisterClass(m_clsid, nullptr);
}

CMovaniPropPage::CMovaniPropPage()
    : COlePropertyPage(IDD_PROPPAGE_MOVANI, IDS_MOVANI_PPG_CAPTION) {}

CMovaniPropPage::~CMovaniPropPage() = default;

IUnknown* CMovaniPropPage::CreateObject() { return new (std::nothrow) CMovaniPropPage(); }
