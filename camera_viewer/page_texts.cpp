#include "camera_viewer/page_texts.h"

namespace {

struct TaggedTexts {
  std::string_view tag;
  PageTexts texts;
};

// English is also the text of "ResourceSC.DLL" and of every tag the table does not name.
constexpr PageTexts kEnglish = {u"Volume",       u"Speaker",  u"Microphone", u"Mute",
                                u"Digital Zoom", u"Snapshot", u"Snapshot",   u"Browse",
                                u"Record",       u"Record",   u"Stop Rec",   u"Browse"};

// The Persian titles start with blanks so that they end near the title bar's right end:
// 30 before the volume and record titles, 13 before the zoom title, 20 before the snapshot
// title.
constexpr TaggedTexts kTable[] = {
    {"ResourceTC.DLL",
     {u"音量", u"擴音器", u"麥克風", u"靜音", u"數位變焦", u"拍照", u"拍照", u"瀏覽", u"錄影",
      u"錄影", u"停止", u"瀏覽"}},
    {"ResourceJapanese.DLL",
     {u"音量", u"スピーカー", u"マイク", u"ミュート", u"デジタルズーム", u"スナップショット",
      u"スナップショット", u"ブラウザ", u"録画", u"録画", u"停止", u"ブラウザ"}},
    {"ResourceFrench.DLL",
     {u"Volume", u"Haut-parleur", u"Microphone", u"Muet", u"Zoom numérique", u"Capture", u"Capture",
      u"Parcourir", u"Enregistrer", u"Enregistrer", u"Arrêter", u"Parcourir"}},
    {"ResourceKorea.DLL",
     {u"음량", u"스피커", u"마이크", u"음소거", u"디지털줌", u"스냅샷", u"스냅샷", u"브라우저",
      u"녹화", u"녹화시작", u"녹화정지", u"브라우저"}},
    {"ResourceCzech.DLL",
     {u"Hlasitost", u"Reproduktor", u"Mikrofon", u"Ztlumit", u"Digitální zoom", u"Snímek",
      u"Snímek", u"Procházet", u"Záznam", u"Záznam", u"Zastavit", u"Procházet"}},
    {"ResourcePortuguese.DLL",
     {u"Volume", u"Alto-falante", u"Microfone", u"Mudo", u"Zoom digital", u"Captura", u"Captura",
      u"Procurar", u"Gravar", u"Gravar", u"Parar", u"Procurar"}},
    {"ResourceSpanish.DLL",
     {u"Volumen", u"Altavoz", u"Micrófono", u"Silencio", u"Zoom digital", u"Captura", u"Captura",
      u"Examinar", u"Grabar", u"Grabar", u"Detener", u"Examinar"}},
    {"ResourcePolish.DLL",
     {u"Głośność", u"Głośnik", u"Mikrofon", u"Wycisz", u"Zoom cyfrowy", u"Zdjęcie", u"Zdjęcie",
      u"Przeglądaj", u"Nagrywanie", u"Nagrywaj", u"Zatrzymaj", u"Przeglądaj"}},
    {"ResourceCroatian.DLL",
     {u"Glasnoća", u"Zvučnik", u"Mikrofon", u"Utišaj", u"Digitalni zoom", u"Snimka", u"Snimka",
      u"Pregledaj", u"Snimanje", u"Snimaj", u"Zaustavi", u"Pregledaj"}},
    {"ResourceGerman.DLL",
     {u"Lautstärke", u"Lautsprecher", u"Mikrofon", u"Stumm", u"Digitalzoom", u"Schappschuss",
      u"Schappschuss", u"Browser", u"Aufnahme", u"Aufnahme", u"Aufnahme stoppen", u"Browser"}},
    {"ResourceHungarian.DLL",
     {u"Hangerő", u"Hangszóró", u"Mikrofon", u"Némítás", u"Digitális zoom", u"Pillanatkép",
      u"Pillanatkép", u"Tallózás", u"Felvétel", u"Felvétel", u"Leállítás", u"Tallózás"}},
    {"ResourceExYU.DLL",
     {u"Jačina zvuka", u"Zvučnik", u"Mikrofon", u"Bez zvuka", u"Digitalni zum", u"Snimak",
      u"Snimak", u"Pretraži", u"Snimanje", u"Snimaj", u"Zaustavi", u"Pretraži"}},
    {"ResourcePersian.DLL",
     {u"                              صدا", u"بلندگو", u"میکروفون", u"بی‌صدا",
      u"             بزرگنمایی دیجیتال", u"                    عکس فوری", u"عکس فوری", u"مرور",
      u"                              ضبط", u"ضبط", u"توقف ضبط", u"مرور"}},
    {"ResourceFinnish.DLL",
     {u"Äänenvoimakkuus", u"Kaiutin", u"Mikrofoni", u"Mykistä", u"Digitaalinen zoom",
      u"Kuvakaappaus", u"Kuvakaappaus", u"Selaa", u"Tallennus", u"Tallenna", u"Pysäytä", u"Selaa"}},
};

}  // namespace

const PageTexts& PageTextsFor(std::string_view language_tag) {
  for (const TaggedTexts& entry : kTable) {
    if (entry.tag == language_tag) return entry.texts;
  }
  return kEnglish;
}
