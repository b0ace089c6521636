/*
 * Runs the about dialog from a template held in code, and composes its texts each time dialog data
 * is exchanged. The constructor hands the template to CDialog; DoDataExchange later looks up the
 * words for m_languageTag. The tag therefore has to be filled in before the first exchange.
 */
#include "camera_viewer/about_box.h"

#include <string>

#include "camera_viewer/built_in_texts.h"
#include "platform/controls/controls.h"
#include "platform/text/utf.h"

CCtAbout::CCtAbout(CWnd* parent) : CDialog(Template(), parent) {}

CCtAbout::~CCtAbout() = default;

const DialogTemplate& CCtAbout::Template() {
  // Built on the first call and kept until the program ends, so the returned reference stays valid
  // for every dialog.
  static const DialogTemplate kTemplate{
      .id = kTemplateId,
      .caption = "About",
      .style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
      .cx = 259,
      .cy = 56,
      .font_face = "Arial",
      .font_points = 10,
      .controls =
          {
              {.class_name = WC_BUTTON,
               .id = IDOK,
               .text = "OK",
               .style = BS_DEFPUSHBUTTON | WS_TABSTOP | WS_VISIBLE,
               .x = 202,
               .y = 7,
               .cx = 50,
               .cy = 14},
              {.class_name = WC_STATIC,
               .id = -1,
               .text = "#1",
               .style = SS_ICON | WS_VISIBLE,
               .x = 12,
               .y = 13,
               .cx = 20,
               .cy = 20},
              {.class_name = WC_STATIC,
               .id = -1,
               .text = "Tarnix Control, Version 5.0.0.4125",
               .style = SS_LEFT | WS_VISIBLE,
               .x = 31,
               .y = 16,
               .cx = 170,
               .cy = 8},
              {.class_name = WC_STATIC,
               .id = kBuildTimeId,
               .text = "",
               .style = SS_LEFT | WS_VISIBLE,
               .x = 32,
               .y = 28,
               .cx = 128,
               .cy = 8},
          },
  };
  return kTemplate;
}

void CCtAbout::DoDataExchange(CDataExchange* exchange) {
  CDialog::DoDataExchange(exchange);
  // The view ends at the first zero, so the 64-byte tag holds at most 63 characters.
  const std::string_view tag(m_languageTag);
  // "Build Time:May  3 2010  17:51:43": the word, a colon, the compiler's date and time.
  std::u16string text(BuiltInText(TextItem::kAboutBuildTime, tag));
  text += u":";
  // Both macros are fixed when this source file is compiled; rebuilding other files alone leaves
  // the shown time unchanged.
  text += platform::Utf8ToUtf16(__DATE__);
  text += u"  ";
  text += platform::Utf8ToUtf16(__TIME__);
  m_buildTime = CString(platform::Utf16ToUtf8(text));
  m_okText = "OK";
  const std::u16string caption(BuiltInText(TextItem::kMenuAbout, tag));
  ::SetWindowTextW(m_hWnd, caption.c_str());
  // The exchange comes last so that the controls receive the fresh texts. Text read back from them
  // is replaced at the next exchange.
  DDX_Text(exchange, kBuildTimeId, m_buildTime);
  DDX_Text(exchange, IDOK, m_okText);
}
