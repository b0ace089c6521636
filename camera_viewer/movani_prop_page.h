#pragma once
// CMovaniPropPage: the control's one property page ("General"). It shows a single static
// text and changes no property.

#include "platform/afx/module.h"
#include "platform/afx/property_page.h"

class CMovaniPropPage : public COlePropertyPage {
 public:
  CMovaniPropPage();
  ~CMovaniPropPage() override;

  static IUnknown* CreateObject();

  class CMovaniPropPageFactory final : public COleObjectFactoryEx {
   public:
    CMovaniPropPageFactory();
    BOOL UpdateRegistry(BOOL register_class) override;
  };
  static CMovaniPropPageFactory factory;
};
