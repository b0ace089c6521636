#pragma once
// CDrelinPropPage: the control's one property page ("General"). It shows a single static
// text and changes no property.

#include "platform/afx/module.h"
#include "platform/afx/property_page.h"

class CDrelinPropPage : public COlePropertyPage {
 public:
  CDrelinPropPage();
  ~CDrelinPropPage() override;

  static IUnknown* CreateObject();

  class CDrelinPropPageFactory final : public COleObjectFactoryEx {
   public:
    CDrelinPropPageFactory();
    BOOL UpdateRegistry(BOOL register_class) override;
  };
  static CDrelinPropPageFactory factory;
};
