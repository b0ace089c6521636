#pragma once
// CDrelinPropPage: the control's one property page ("General"), template 200: a static
// placeholder text and no control bound to a property, so it changes no property. Its help
// information names the control's help file.

#include "platform/afx/property_page.h"
#include "platform/dialogs/dialog_template.h"

class CDrelinPropPage : public COlePropertyPage {
 public:
  CDrelinPropPage();
  ~CDrelinPropPage() override;

  static IUnknown* CreateObject();
  // Template 200: a child dialog of 250 x 62 dialog units in 8-point "MS Sans Serif".
  static const DialogTemplate& Template();

  class CDrelinPropPageFactory final : public COlePropertyPageFactory {
   public:
    CDrelinPropPageFactory();
  };
  static CDrelinPropPageFactory factory;

 protected:
  void DoDataExchange(CDataExchange* exchange) override;
};
