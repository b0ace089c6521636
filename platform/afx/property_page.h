#pragma once
// COlePropertyPage: a control's property page. Its class factory makes the page object; a
// property frame hands it the objects to show, asks for its title (the caption string) and
// size (its dialog template in pixels), and has it make its window, a child dialog from the
// template, in the frame. The page's DoDataExchange runs when its window is made (controls
// filled from the objects) and when the frame applies it (controls written back); a page ends
// its exchange with DDP_PostProcessing.
//
// Threads: the frame's UI thread.

#include <string>
#include <vector>

#include "platform/afx/module.h"
#include "platform/com/property_pages.h"
#include "platform/dialogs/dialog.h"

#pragma GCC visibility push(default)

class COlePropertyPage : public CDialog, public IPropertyPage {
 public:
  // `page_template` is kept, not copied (a static object of the library); `caption_id` is a
  // string resource of the library that makes the page.
  COlePropertyPage(const DialogTemplate& page_template, UINT caption_id);
  ~COlePropertyPage() override;

  UINT GetTemplateID() const { return Template().id; }
  UINT GetCaptionID() const { return m_captionId; }
  // The description, help file and help context GetPageInfo reports.
  void SetHelpInfo(LPCSTR doc_string, LPCSTR help_file = nullptr, DWORD help_context = 0);
  // Marks the page changed (the frame's Apply button follows) or applied.
  void SetModifiedFlag(BOOL modified = TRUE);
  BOOL IsModified() const { return m_bModified; }
  // The objects the frame gave the page (borrowed for as long as the page has them).
  const std::vector<IUnknown*>& GetObjects() const { return m_objects; }

  // IUnknown.
  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;

  // The frame's buttons and keys end the frame; a page's window is never ended by them.
  BOOL PreTranslateMessage(MSG* message) override;
  void OnOK() override;
  void OnCancel() override;

  // IPropertyPage.
  HRESULT SetPageSite(IPropertyPageSite* site) override;
  HRESULT Activate(HWND parent, LPCRECT rect, BOOL modal) override;
  HRESULT Deactivate() override;
  HRESULT GetPageInfo(PROPPAGEINFO* info) override;
  HRESULT SetObjects(ULONG count, IUnknown** objects) override;
  HRESULT Show(UINT command) override;
  HRESULT IsPageDirty() override;
  HRESULT Apply() override;

 private:
  void ReleaseObjects();

  UINT m_captionId;
  std::string m_docString;
  std::string m_helpFile;
  DWORD m_helpContext = 0;
  BOOL m_bModified = FALSE;
  IPropertyPageSite* m_site = nullptr;
  std::vector<IUnknown*> m_objects;  // each holds a reference
  ULONG m_references = 1;
  struct AFX_MODULE_STATE* m_module;
};

// The class factory of a property page, one static object of the library that makes the page:
// not multi-instance. Registering writes the page's class with its type name, string resource
// `type_name_id` of the library, and no threading model; unregistering removes the class (a
// page has no ProgID key).
class COlePropertyPageFactory : public COleObjectFactoryEx {
 public:
  COlePropertyPageFactory(REFCLSID clsid, AfxCreateObjectFunction create, LPCSTR progid,
                          UINT type_name_id);
  BOOL UpdateRegistry(BOOL register_class) override;

 private:
  UINT m_typeNameId;
};

// The template of a page that carries no settings: child dialog `id` of 250 x 62 dialog units
// in the font `font_face` at `font_points`, holding `text` alone as a static at 7, 25, size
// 229 x 16.
DialogTemplate AfxPlaceholderPageTemplate(UINT id, const char* font_face, int font_points,
                                          const char* text);

// Ends a property page's data exchange: the values that DDP_ functions collected from the
// page's controls go to the objects' properties when saving. The pages of this system bind no
// control to a property, so there is nothing to carry.
void DDP_PostProcessing(CDataExchange* exchange);

#pragma GCC visibility pop
