/*
 * Supplies the control's placeholder property page: the static factory ties the page's class id to
 * CreateObject, and each page built takes its dialog from the one shared template.
 */
#include "camera_viewer/movani_prop_page.h"

#include <new>

#include "camera_viewer/movani_ids.h"

CMovaniPropPage::CMovaniPropPageFactory CMovaniPropPage::factory;

CMovaniPropPage::CMovaniPropPageFactory::CMovaniPropPageFactory()
    : COlePropertyPageFactory(CLSID_MovaniPropPage, &CMovaniPropPage::CreateObject,
                              kMovaniPropPageProgId, IDS_MOVANI_PPG) {}

CMovaniPropPage::CMovaniPropPage() : COlePropertyPage(Template(), IDS_MOVANI_PPG_CAPTION) {}

CMovaniPropPage::~CMovaniPropPage() = default;

// Running out of memory gives null instead of an exception. Otherwise the result is the IUnknown
// of the page's IPropertyPage part.
IUnknown* CMovaniPropPage::CreateObject() {
  auto* page = new (std::nothrow) CMovaniPropPage();
  return page == nullptr ? nullptr : static_cast<IPropertyPage*>(page);
}

void CMovaniPropPage::DoDataExchange(CDataExchange* exchange) { DDP_PostProcessing(exchange); }

// Built on the first call and kept until the program ends, so the returned reference stays valid.
const DialogTemplate& CMovaniPropPage::Template() {
  static const DialogTemplate kTemplate = AfxPlaceholderPageTemplate(
      IDD_PROPPAGE_MOVANI, "Arial", 10,
      "TODO: Place controls to manipulate properties of Movani Control on this dialog.");
  return kTemplate;
}
