/*
 * Supplies the property page through its class factory: CreateObject makes a page, whose
 * constructor hands the dialog template to the base class.
 */
#include "pull_dvr_viewer/kavrin_prop_page.h"

#include <new>

#include "pull_dvr_viewer/kavrin_ids.h"

CKavrinPropPage::CKavrinPropPageFactory CKavrinPropPage::factory;

CKavrinPropPage::CKavrinPropPageFactory::CKavrinPropPageFactory()
    : COlePropertyPageFactory(CLSID_KavrinPropPage, &CKavrinPropPage::CreateObject,
                              kKavrinPropPageProgId, IDS_KAVRIN_PPG) {}

CKavrinPropPage::CKavrinPropPage() : COlePropertyPage(Template(), IDS_KAVRIN_PPG_CAPTION) {}

CKavrinPropPage::~CKavrinPropPage() = default;

// Returns null when memory runs out, as the control's CreateObject does.
IUnknown* CKavrinPropPage::CreateObject() {
  auto* page = new (std::nothrow) CKavrinPropPage();
  return page == nullptr ? nullptr : static_cast<IPropertyPage*>(page);
}

// A property control added to the template needs its exchange call here, before the
// post-processing.
void CKavrinPropPage::DoDataExchange(CDataExchange* exchange) { DDP_PostProcessing(exchange); }

// Built at the first call and shared by later pages.
const DialogTemplate& CKavrinPropPage::Template() {
  static const DialogTemplate kTemplate = AfxPlaceholderPageTemplate(
      IDD_PROPPAGE_KAVRIN, "MS Sans Serif", 8,
      "TODO: Place controls to manipulate properties of Kavrin Control on this dialog.");
  return kTemplate;
}
