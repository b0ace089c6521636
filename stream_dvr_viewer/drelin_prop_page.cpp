/*
 * Gives the class factory a way to make the control's property page: the factory holds
 * CreateObject, and each page it makes hands its base the shared dialog template and the caption
 * string. The page itself transfers no field.
 */
#include "stream_dvr_viewer/drelin_prop_page.h"

#include <new>

#include "stream_dvr_viewer/drelin_ids.h"

CDrelinPropPage::CDrelinPropPageFactory CDrelinPropPage::factory;

CDrelinPropPage::CDrelinPropPageFactory::CDrelinPropPageFactory()
    : COlePropertyPageFactory(CLSID_DrelinPropPage, &CDrelinPropPage::CreateObject,
                              kDrelinPropPageProgId, IDS_DRELIN_PPG) {}

CDrelinPropPage::CDrelinPropPage() : COlePropertyPage(Template(), IDS_DRELIN_PPG_CAPTION) {
  SetHelpInfo("Names to appear in the control", "DRELIN.HLP", 0);
}

CDrelinPropPage::~CDrelinPropPage() = default;

// Out of memory gives null rather than an exception; the cast by way of IPropertyPage settles
// which base supplies the IUnknown.
IUnknown* CDrelinPropPage::CreateObject() {
  auto* page = new (std::nothrow) CDrelinPropPage();
  return page == nullptr ? nullptr : static_cast<IPropertyPage*>(page);
}

void CDrelinPropPage::DoDataExchange(CDataExchange* exchange) { DDP_PostProcessing(exchange); }

// The size and the text's place are those of the other controls' pages; the font is this
// library's own.
const DialogTemplate& CDrelinPropPage::Template() {
  // Built on the first call and then kept, so the returned reference outlives every page.
  static const DialogTemplate kTemplate = AfxPlaceholderPageTemplate(
      IDD_PROPPAGE_DRELIN, "MS Sans Serif", 8,
      "TODO: Place controls to manipulate properties of Drelin Control on this dialog.");
  return kTemplate;
}
