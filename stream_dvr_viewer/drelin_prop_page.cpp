#include "stream_dvr_viewer/drelin_prop_page.h"

#include <new>

#include "platform/afx/registration.h"
#include "stream_dvr_viewer/drelin_ids.h"

CDrelinPropPage::CDrelinPropPageFactory CDrelinPropPage::factory;

CDrelinPropPage::CDrelinPropPageFactory::CDrelinPropPageFactory()
    : COleObjectFactoryEx(CLSID_DrelinPropPage, &CDrelinPropPage::CreateObject, FALSE,
                          kDrelinPropPageProgId) {}

BOOL CDrelinPropPage::CDrelinPropPageFactory::UpdateRegistry(BOOL register_class) {
  if (register_class) {
    return AfxOleRegisterPropertyPageClass(AfxGetInstanceHandle(), m_clsid, IDS_DRELIN_PPG);
  }
  return AfxOleUnregisterClass(m_clsid, nullptr);
}

CDrelinPropPage::CDrelinPropPage()
    : COlePropertyPage(IDD_PROPPAGE_DRELIN, IDS_DRELIN_PPG_CAPTION) {}

CDrelinPropPage::~CDrelinPropPage() = default;

IUnknown* CDrelinPropPage::CreateObject() { return new (std::nothrow) CDrelinPropPage(); }
