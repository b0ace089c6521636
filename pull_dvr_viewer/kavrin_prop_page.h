#pragma once
// CKavrinPropPage: the control's one property page ("General"), template 200: a static
// placeholder text and no control bound to a property.

#include "platform/afx/property_page.h"
#include "platform/dialogs/dialog_template.h"

class CKavrinPropPage : public COlePropertyPage {
 public:
  CKavrinPropPage();
  ~CKavrinPropPage() override;

  static IUnknown* CreateObject();
  // Template 200: 250 x 62 dialog units in 8-point "MS Sans Serif".
  static const DialogTemplate& Template();

  class CKavrinPropPageFactory final : public COlePropertyPageFactory {
   public:
    CKavrinPropPageFactory();
  };
  static CKavrinPropPageFactory factory;

 protected:
  void DoDataExchange(CDataExchange* exchange) override;
};
