#pragma once
// COlePropertyPage: a control's property page object. It is created by its class factory
// and holds its dialog template and caption resource ids; the dialog itself is shown by
// the window side of the framework.

#include "platform/base_types.h"
#include "platform/com/unknown.h"

#pragma GCC visibility push(default)

class COlePropertyPage : public IUnknown {
 public:
  COlePropertyPage(UINT template_id, UINT caption_id);
  virtual ~COlePropertyPage();
  COlePropertyPage(const COlePropertyPage&) = delete;
  COlePropertyPage& operator=(const COlePropertyPage&) = delete;

  UINT GetTemplateID() const { return m_templateId; }
  UINT GetCaptionID() const { return m_captionId; }

  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;

 private:
  UINT m_templateId;
  UINT m_captionId;
  ULONG m_references = 1;
  struct AFX_MODULE_STATE* m_module;
};

#pragma GCC visibility pop
