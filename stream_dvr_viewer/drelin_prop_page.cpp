#include "stream_dvr_viewer/drelin_prop_page.h"

#include <new>

#include "platform/afx/registration.h"
#include "platform/controls/controls.h"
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

CDrelinPropPage::CDrelinPropPage() : COlePropertyPage(Template(), IDS_DRELIN_PPG_CAPTION) {
  SetHelpInfo("Names to appear in the control", "DRELIN.HLP", 0);
}

CDrelinPropPage::~CDrelinPropPage() = default;

IUnknown* CDrelinPropPage::CreateObject() {
  auto* page = new (std::nothrow) CDrelinPropPage();
  return page == nullptr ? nullptr : static_cast<IPropertyPage*>(page);
}

void CDrelinPropPage::DoDataExchange(CDataExchange* exchange) { DDP_PostProcessing(exchange); }

// The size and the text's place are the library's own choice, as for its sister controls'
// pages.
const DialogTemplate& CDrelinPropPage::Template() {
  static const DialogTemplate kTemplate = {
      .id = IDD_PROPPAGE_DRELIN,
      .caption = "",
      .style = WS_CHILD,
      .cx = 250,
      .cy = 62,
      .font_face = "MS Sans Serif",
      .font_points = 8,
      .controls = {{.class_name = WC_STATIC,
                    .id = -1,
                    .text = "TODO: Place controls to manipulate properties of Drelin Control on "
                            "this dialog.",
                    .style = WS_VISIBLE,
                    .x = 7,
                    .y = 25,
                    .cx = 229,
                    .cy = 16}},
  };
  return kTemplate;
}
