#include "camera_viewer/movani_prop_page.h"

#include <new>

#include "camera_viewer/movani_ids.h"
#include "platform/afx/registration.h"
#include "platform/controls/controls.h"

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

CMovaniPropPage::CMovaniPropPage() : COlePropertyPage(Template(), IDS_MOVANI_PPG_CAPTION) {}

CMovaniPropPage::~CMovaniPropPage() = default;

IUnknown* CMovaniPropPage::CreateObject() {
  auto* page = new (std::nothrow) CMovaniPropPage();
  return page == nullptr ? nullptr : static_cast<IPropertyPage*>(page);
}

void CMovaniPropPage::DoDataExchange(CDataExchange* exchange) { DDP_PostProcessing(exchange); }

const DialogTemplate& CMovaniPropPage::Template() {
  static const DialogTemplate kTemplate = {
      .id = IDD_PROPPAGE_MOVANI,
      .caption = "",
      .style = WS_CHILD,
      .cx = 250,
      .cy = 62,
      .font_face = "Arial",
      .font_points = 10,
      .controls = {{.class_name = WC_STATIC,
                    .id = -1,
                    .text = "TODO: Place controls to manipulate properties of Movani Control on "
                            "this dialog.",
                    .style = WS_VISIBLE,
                    .x = 7,
                    .y = 25,
                    .cx = 229,
                    .cy = 16}},
  };
  return kTemplate;
}
