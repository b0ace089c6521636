#pragma once
// CMovaniPropPage: the control's one property page ("General"), template 201: a static
// placeholder text and no control bound to a property, so it changes no property.

#include "platform/afx/property_page.h"
#include "platform/dialogs/dialog_template.h"

class CMovaniPropPage : public COlePropertyPage {
 public:
  CMovaniPropPage();
  ~CMovaniPropPage() override;

  static IUnknown* CreateObject();
  // Template 201: a child dialog of 250 x 62 dialog units in 10-point "Arial".
  static const DialogTemplate& Template();

  class CMovaniPropPageFactory final : public COlePropertyPageFactory {
   public:
    CMovaniPropPageFactory();
  };
  static CMovaniPropPageFactory factory;

 protected:
  void DoDataExchange(CDataExchange* exchange) override;
};
