#include "pull_dvr_viewer/kavrin_prop_page.h"

#include <new>

#include "platform/afx/registration.h"
#include "platform/controls/controls.h"
#include "pull_dvr_viewer/kavrin_ids.h"

CKavrinPropPage::CKavrinPropPageFactory CKavrinPropPage::factory;

CKavrinPropPage::CKavrinPropPageFactory::CKavrinPropPageFactory()
    : COleObjectFactoryEx(CLSID_KavrinPropPage, &CKavrinPropPage::CreateObject, FALSE,
                          kKavrinPropPageProgId) {}

BOOL CKavrinPropPage::CKavrinPropPageFactory::UpdateRegistry(BOOL register_class) {
  if (register_class) {
    return AfxOleRegisterPropertyPageClass(AfxGetInstanceHandle(), m_clsid, IDS_KAVRIN_PPG);
  }
  return AfxOleUnregisterClass(m_clsid, nullptr);
}

CKavrinPropPage::CKavrinPropPage() : COlePropertyPage(Template(), IDS_KAVRIN_PPG_CAPTION) {}

CKavrinPropPage::~CKavrinPropPage() = default;

IUnknown* CKavrinPropPage::CreateObject() {
  auto* page = new (std::nothrow) CKavrinPropPage();
  return page == nullptr ? nullptr : static_cast<IPropertyPage*>(page);
}

void CKavrinPropPage::DoDataExchange(CDataExchange* exchange) { DDP_PostProcessing(exchange); }

const DialogTemplate& CKavrinPropPage::Template() {
  static const DialogTemplate kTemplate = {
      .id = IDD_PROPPAGE_KAVRIN,
      .caption = "",
      .style = WS_CHILD,
      .cx = 250,
      .cy = 62,
      .font_face = "MS Sans Serif",
      .font_points = 8,
      .controls = {{.class_name = WC_STATIC,
                    .id = -1,
                    .text = "TODO: Place controls to manipulate properties of Kavrin Control on "
                            "this dialog.",
                    .style = WS_VISIBLE,
                    .x = 7,
                    .y = 25,
                    .cx = 229,
                    .cy = 16}},
  };
  return kTemplate;
}
