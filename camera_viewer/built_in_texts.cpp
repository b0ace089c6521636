/*
 * Holds the viewer's own interface texts in fifteen languages as one compile-time table and finds
 * a text by item and language tag. A lookup has two steps: the tag is turned into a column, then
 * the item's number picks the row directly, without a search. That direct index is sound only
 * while the rows stand in the order of TextItem, which two static assertions enforce at build
 * time. An unknown tag or column falls back to English, while an unknown item gives an empty text.
 * All the data is constant, so lookups need no set-up call and no lock.
 */
#include "camera_viewer/built_in_texts.h"

#include <array>
#include <string_view>

namespace {

// The tags with texts of their own, in column order from column 1; column 0 is English.
constexpr std::string_view kColumnTags[kLanguageColumnCount] = {
    "",
    "ResourceTC.DLL",
    "ResourceJapanese.DLL",
    "ResourceFrench.DLL",
    "ResourceKorea.DLL",
    "ResourceCzech.DLL",
    "ResourcePortuguese.DLL",
    "ResourceSpanish.DLL",
    "ResourcePolish.DLL",
    "ResourceCroatian.DLL",
    "ResourceGerman.DLL",
    "ResourceHungarian.DLL",
    "ResourceExYU.DLL",
    "ResourcePersian.DLL",
    "ResourceFinnish.DLL",
};

// One item in all languages. The texts are matched to languages by position alone, so a new
// language needs its tag in kColumnTags and its text in every row at the same index. A row with
// too many texts does not compile, but one with too few does: the columns left over become empty
// views, and a text left out in the middle shifts the later languages by one.
struct TextRow {
  TextItem item;
  std::u16string_view text[kLanguageColumnCount /* English, TC, Japanese, French, Korea,
                                                   Czech, Portuguese, Spanish, Polish,
                                                   Croatian, German, Hungarian, Ex-YU,
                                                   Persian, Finnish */
  ];
};

// Persian is written right to left: its page titles carry leading blanks so that they end
// near the title bar's right end (30 before the volume and record titles, 13 before the zoom
// title, 20 before the snapshot title), and its menu items likewise (5 before the snapshot
// item, 11 before the record and volume items). The statistics texts of the right-click menu
// and of the dialog's caption are one full form.
// clang-format off
constexpr TextRow kTexts[] = {
    {TextItem::kVolumeTitle,
     {u"Volume", u"音量", u"音量", u"Volume", u"음량", u"Hlasitost", u"Volume", u"Volumen", u"Głośność", u"Glasnoća", u"Lautstärke", u"Hangerő", u"Jačina zvuka", u"                              صدا", u"Äänenvoimakkuus"}},
    {TextItem::kSpeakerLabel,
     {u"Speaker", u"擴音器", u"スピーカー", u"Haut-parleur", u"스피커", u"Reproduktor", u"Alto-falante", u"Altavoz", u"Głośnik", u"Zvučnik", u"Lautsprecher", u"Hangszóró", u"Zvučnik", u"بلندگو", u"Kaiutin"}},
    {TextItem::kMicrophoneLabel,
     {u"Microphone", u"麥克風", u"マイク", u"Microphone", u"마이크", u"Mikrofon", u"Microfone", u"Micrófono", u"Mikrofon", u"Mikrofon", u"Mikrofon", u"Mikrofon", u"Mikrofon", u"میکروفون", u"Mikrofoni"}},
    {TextItem::kMute,
     {u"Mute", u"靜音", u"ミュート", u"Muet", u"음소거", u"Ztlumit", u"Mudo", u"Silencio", u"Wycisz", u"Utišaj", u"Stumm", u"Némítás", u"Bez zvuka", u"بی‌صدا", u"Mykistä"}},
    {TextItem::kZoomTitle,
     {u"Digital Zoom", u"數位變焦", u"デジタルズーム", u"Zoom numérique", u"디지털줌", u"Digitální zoom", u"Zoom digital", u"Zoom digital", u"Zoom cyfrowy", u"Digitalni zoom", u"Digitalzoom", u"Digitális zoom", u"Digitalni zum", u"             بزرگنمایی دیجیتال", u"Digitaalinen zoom"}},
    {TextItem::kSnapshotTitle,
     {u"Snapshot", u"拍照", u"スナップショット", u"Capture", u"스냅샷", u"Snímek", u"Captura", u"Captura", u"Zdjęcie", u"Snimka", u"Schappschuss", u"Pillanatkép", u"Snimak", u"                    عکس فوری", u"Kuvakaappaus"}},
    {TextItem::kSnapshotButton,
     {u"Snapshot", u"拍照", u"スナップショット", u"Capture", u"스냅샷", u"Snímek", u"Captura", u"Captura", u"Zdjęcie", u"Snimka", u"Schappschuss", u"Pillanatkép", u"Snimak", u"عکس فوری", u"Kuvakaappaus"}},
    {TextItem::kSnapshotBrowse,
     {u"Browse", u"瀏覽", u"ブラウザ", u"Parcourir", u"브라우저", u"Procházet", u"Procurar", u"Examinar", u"Przeglądaj", u"Pregledaj", u"Browser", u"Tallózás", u"Pretraži", u"مرور", u"Selaa"}},
    {TextItem::kRecordTitle,
     {u"Record", u"錄影", u"録画", u"Enregistrer", u"녹화", u"Záznam", u"Gravar", u"Grabar", u"Nagrywanie", u"Snimanje", u"Aufnahme", u"Felvétel", u"Snimanje", u"                              ضبط", u"Tallennus"}},
    {TextItem::kRecordButton,
     {u"Record", u"錄影", u"録画", u"Enregistrer", u"녹화시작", u"Záznam", u"Gravar", u"Grabar", u"Nagrywaj", u"Snimaj", u"Aufnahme", u"Felvétel", u"Snimaj", u"ضبط", u"Tallenna"}},
    {TextItem::kRecordStopButton,
     {u"Stop Rec", u"停止", u"停止", u"Arrêter", u"녹화정지", u"Zastavit", u"Parar", u"Detener", u"Zatrzymaj", u"Zaustavi", u"Aufnahme stoppen", u"Leállítás", u"Zaustavi", u"توقف ضبط", u"Pysäytä"}},
    {TextItem::kRecordBrowse,
     {u"Browse", u"瀏覽", u"ブラウザ", u"Parcourir", u"브라우저", u"Procházet", u"Procurar", u"Examinar", u"Przeglądaj", u"Pregledaj", u"Browser", u"Tallózás", u"Pretraži", u"مرور", u"Selaa"}},
    {TextItem::kMenuDigitalZoom,
     {u"Digital Zoom", u"數位變焦", u"デジタルズーム", u"Zoom numérique", u"디지털줌", u"Digitální zoom", u"Zoom digital", u"Zoom digital", u"Zoom cyfrowy", u"Digitalni zoom", u"Digitalzoom", u"Digitális zoom", u"Digitalni zum", u"بزرگنمایی دیجیتال", u"Digitaalinen zoom"}},
    {TextItem::kMenuSnapshot,
     {u"Snapshot", u"拍照", u"スナップショット", u"Capture", u"스냅샷", u"Snímek", u"Captura", u"Captura", u"Zdjęcie", u"Snimka", u"Schappschuss", u"Pillanatkép", u"Snimak", u"     عکس فوری", u"Tilannekuva"}},
    {TextItem::kMenuRecord,
     {u"Record", u"錄影", u"録画", u"Enregistrer", u"녹화", u"Záznam", u"Gravar", u"Grabar", u"Nagrywanie", u"Snimanje", u"Aufnahme", u"Felvétel", u"Snimanje", u"           ضبط", u"Nauhoitus"}},
    {TextItem::kMenuVolume,
     {u"Volume", u"音量", u"音量", u"Volume", u"음량", u"Hlasitost", u"Volume", u"Volumen", u"Głośność", u"Glasnoća", u"Lautstärke", u"Hangerő", u"Jačina zvuka", u"           صدا", u"Ääni"}},
    {TextItem::kMenuStatistics,
     {u"Statistics", u"統計", u"状態", u"Statistiques", u"통계", u"Statistika", u"Estatísticas", u"Estadísticas", u"Statystyki", u"Statistika", u"Statistiken", u"Statisztika", u"Statistika", u"آمار", u"Tilastotiedot"}},
    {TextItem::kMenuAbout,
     {u"About", u"關於", u"バージョン", u"à propos de", u"대하여", u"O softwaru", u"Acerca", u"sobre", u"około", u"O", u"Über", u"Névjegy", u"Objašnjenje", u"درباره...", u"Tietoja"}},
    {TextItem::kContextStatistics,
     {u"Statistic Information", u"統計資訊", u"状態の表示", u"statistique information", u"상태표시", u"Statistické informace", u"Informação Estatistica", u"información estática", u"Statystyki", u"Statistička informacija", u"Statistiken", u"Statisztika", u"Statistika", u"اطلاعات آماري مشخصه ها", u"Tilastotiedot"}},
    {TextItem::kStatsVideoGroup,
     {u"Image", u"影像", u"映像", u"Image", u"영상", u"Obraz", u"Imagem", u"Imagen", u"Obraz", u"Slika", u"Bild", u"Kép", u"Slika", u"عکس", u"Kuva"}},
    {TextItem::kStatsVideoFormat,
     {u"Format", u"格式", u"形式", u"Format", u"형식", u"Formát", u"Formato", u"Formato", u"Format", u"Format", u"Format", u"Formátum", u"Format", u"قالب", u"Muoto"}},
    {TextItem::kStatsPictureSize,
     {u"Resolution", u"解析度", u"解像度", u"Résolution", u"해상도", u"Rozlišení", u"Resolução", u"Resolución", u"Rozdzielczość", u"Rezolucija", u"Auflösung", u"Felbontás", u"Rezolucija", u"تفکیک پذیری", u"Tarkkuus"}},
    {TextItem::kStatsFrameRate,
     {u"FPS", u"每秒張數", u"フレームレート", u"IPS", u"초당 프레임", u"FPS", u"FPS", u"FPS", u"FPS", u"FPS", u"FPS", u"FPS", u"FPS", u"نرخ انتقال فریم", u"FPS"}},
    {TextItem::kStatsDataRate,
     {u"Data rate", u"每秒位元", u"データレート", u"Débit", u"데이터 전송률", u"Datový tok", u"Taxa de dados", u"Tasa de datos", u"Szybkość danych", u"Brzina podataka", u"Datenrate", u"Adatsebesség", u"Brzina podataka", u"نرخ انتقال", u"Tiedonsiirtonopeus"}},
    {TextItem::kStatsAudioGroup,
     {u"Audio", u"聲音", u"音声", u"Audio", u"오디오", u"Zvuk", u"Áudio", u"Audio", u"Dźwięk", u"Zvuk", u"Audio", u"Hang", u"Zvuk", u"صدا", u"Ääni"}},
    {TextItem::kStatsAudioFormat,
     {u"Format", u"格式", u"形式", u"Format", u"형식", u"Formát", u"Formato", u"Format", u"Format", u"Format", u"Format", u"Formátum", u"Format", u"قالب", u"Muoto"}},
    {TextItem::kStatsBitRate,
     {u"Bit rate", u"每秒位元", u"ビットレート", u"Débit binaire", u"비트 전송률", u"Bitová rychlost", u"Taxa de bits", u"Tasa de bits", u"Szybkość bitowa", u"Brzina bitova", u"Bitrate", u"Bitsebesség", u"Brzina bita", u"نرخ انتقال", u"Bittinopeus"}},
    {TextItem::kStatsNetworkGroup,
     {u"Network", u"網路", u"ネットワーク", u"Réseau", u"네트워크", u"Síť", u"Rede", u"Red", u"Sieć", u"Network", u"Netzwerk", u"Hálózat", u"Mreža", u"شبکه", u"Verkko"}},
    {TextItem::kStatsPackets,
     {u"Received", u"已接收封包", u"受信パケット", u"Reçus", u"수신 패킷", u"Přijato", u"Recebidos", u"Recibidos", u"Odebrane", u"Primljeno", u"Pakete empfangen", u"Fogadott", u"Primljeno", u"بسته های دریافت شده", u"Vastaanotettu"}},
    {TextItem::kStatsTimeGroup,
     {u"Time", u"時間", u"時間", u"Temps", u"시간", u"Čas", u"Tempo", u"Tiempo", u"Czas", u"Vrijeme", u"Zeit", u"Idő", u"Vreme", u"زمان", u"Aika"}},
    {TextItem::kStatsTimeConnected,
     {u"Elapsed", u"連線時間", u"経過時間", u"Écoulé", u"경과 시간", u"Uplynulo", u"Decorrido", u"Transcurrido", u"Upłynęło", u"Proteklo", u"verstrichen", u"Eltelt", u"Proteklo", u"زمان سپری شده", u"Kulunut"}},
    {TextItem::kStatsCaption,
     {u"Statistics Information", u"統計資訊", u"状態の表示", u"statistique information", u"상태표시", u"Statistické informace", u"Informação Estatistica", u"información estática", u"Statystyki", u"Statistička informacija", u"Statistiken", u"Statisztika", u"Statistika", u"اطلاعات آماري مشخصه ها", u"Tilastotiedot"}},
    {TextItem::kAboutBuildTime,
     {u"Build Time", u"建立時間", u"Build Time", u"Build Time", u"생성시간", u"Build Time", u"Data Construção", u"horario creado", u"Czas utworzenia", u"Izgradi vrijeme", u"Erstellungszeit", u"Build Time", u"Build Time", u"Build Time", u"Build Time"}},
};
// clang-format on

constexpr int kRowCount = static_cast<int>(TextItem::kCount);
// Catches an item added to TextItem without a row, or a row without an item. It counts rows only;
// a text missing inside a row passes.
static_assert(sizeof(kTexts) / sizeof(kTexts[0]) == kRowCount, "one row per item");

// Compares each row's item with its index while compiling. kVolumeTitle is 0 and stands in row 0,
// kSpeakerLabel is 1 and stands in row 1; with those two swapped, row 0 would hold item 1 and the
// result would be false.
constexpr bool RowsInItemOrder() {
  // The bound comes from the enum, not from the table, so the assertion on the row count above is
  // what makes this loop cover the whole table and no more.
  for (int i = 0; i < kRowCount; ++i) {
    if (static_cast<int>(kTexts[i].item) != i) return false;
  }
  return true;
}
// Without this, two swapped rows would still compile and each item would silently show the other's
// text.
static_assert(RowsInItemOrder(), "rows in the order of TextItem");

}  // namespace

// Turns a tag into a column number by a linear search with exact comparison: case and the ".DLL"
// ending count. "ResourceFrench.DLL" gives 3, "resourcefrench.dll" gives 0.
int LanguageColumn(std::string_view language_tag) {
  // Starts at 1 because column 0 is the answer for every tag that matches nothing, so comparing it
  // would change no result.
  for (int column = 1; column < kLanguageColumnCount; ++column) {
    if (kColumnTags[column] == language_tag) return column;
  }
  // Not an error value: a caller cannot tell an unknown tag from English, and can use the result
  // as a column without checking it.
  return 0;
}

// Accepts any two values and never reads outside the table, but treats the two kinds of bad input
// differently: a bad item has no sensible substitute and gives an empty text, a bad column still
// gives the item in English.
std::u16string_view BuiltInTextInColumn(TextItem item, int column) {
  const int row = static_cast<int>(item);
  // An enum can carry a number outside its named values through a cast, hence both bounds.
  // TextItem::kCount is refused here too, since its value equals kRowCount. The test has to come
  // before the table is indexed.
  if (row < 0 || row >= kRowCount) return u"";
  // For example, column -1 becomes 0, while 14, the Finnish column, is kept.
  if (column < 0 || column >= kLanguageColumnCount) column = 0;
  // The view refers to a string literal, which lives as long as the program, so it can be kept
  // without a copy. Leading blanks in the Persian titles are part of it: kVolumeTitle in column 13
  // is 33 units long, 30 blanks and 3 letters, which matters to code that measures or compares the
  // text.
  return kTexts[row].text[column];
}

// Joins the two steps. For kMute and "ResourceGerman.DLL" the tag gives column 10 and the item row
// 3, so the result is "Stumm"; with a tag not in the list the column is 0 and the result is
// "Mute".
std::u16string_view BuiltInText(TextItem item, std::string_view language_tag) {
  // The tag is searched again on each call. Code that needs many texts in one language can call
  // LanguageColumn once and pass the column to BuiltInTextInColumn, with the same results.
  return BuiltInTextInColumn(item, LanguageColumn(language_tag));
}
