/*
 * Turns a session's counters into eight texts and shows them in a dialog whose layout is built in
 * code. An update message brings the address of the statistics record; OnUpdateStatistics formats
 * it, stores the texts in m_values and calls UpdateData(FALSE), which reaches the controls through
 * DoDataExchange. Labels take the same last step from m_labels. Both arrays are tied to controls
 * by index alone, so the code that fills them and DoDataExchange must keep the same order.
 */
#include "camera_viewer/statistics_dialog.h"

#include <cinttypes>
#include <cstdio>

#include "platform/controls/controls.h"

namespace {

constexpr char kNone[] = " - ";

// A stream without a codec yet shows the dash, while a code outside the list shows a word, so the
// two cases can be told apart on screen.
const char* VideoFormatName(uint8_t code) {
  switch (code) {
    case kVideoCodecMotionJpeg:
      return "MJPEG";
    case kVideoCodecMpeg4:
      return "MPEG4";
    case kVideoCodecH264:
      return "H.264";
    case kCodecNone:
      return kNone;
    default:
      return "Unknown";
  }
}

const char* AudioFormatName(uint8_t code) {
  switch (code) {
    case kAudioCodecG726:
      return "G.726";
    case kAudioCodecG711:
      return "G.711";
    case kCodecNone:
      return kNone;
    default:
      return "unknown";
  }
}

template <typename... Args>
std::string Printed(const char* format, Args... args) {
  // Longer output is cut to 63 characters. The formats used here stay well below that: a 64-bit
  // count has at most 20 digits. The arguments pass through C varargs, so their types must match
  // the format exactly.
  char text[64];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

}  // namespace

StatisticsTexts FormatStatistics(const StreamStatistics& statistics) {
  StatisticsTexts texts;
  texts.videoFormat = VideoFormatName(statistics.videoCodec.load());
  // Width and height are loaded once, so the test against 0 and the printed size use the same
  // values. One of them being 0 is enough for the dash.
  const int width = statistics.width.load();
  const int height = statistics.height.load();
  texts.pictureSize = width != 0 && height != 0 ? Printed("%-dx%-d", width, height) : kNone;
  // Half up: the float plus 0.5, truncated.
  texts.frameRate = Printed("%d", static_cast<int>(statistics.frameRate.load() + 0.5f));
  // Unsigned 32-bit arithmetic, as the counter is.
  const uint32_t bytes = statistics.bytesLastSecond.load();
  // 250000 bytes are 2000000 bits and print as "2000 Kbps". A kilobit is 1000 bits here, and the
  // fraction is dropped. The product wraps from 536870912 bytes in one second.
  texts.videoDataRate = Printed("%u Kbps", static_cast<unsigned>(bytes * 8u / 1000u));
  // NOTE: both counters are 64-bit: printed as such, so counts past 2^32 and days past 2^31
  // stay right.
  texts.receivedPackets = Printed("%" PRIu64, statistics.framesReceived.load());
  // 93784 seconds print as "1D 02:03:04": one day of 86400, then 7200, 180 and 4. Days are not
  // wrapped, while hours, minutes and seconds are reduced by % 24 and % 60.
  const int64_t seconds = statistics.secondsConnected.load();
  texts.timeConnected =
      Printed("%" PRId64 "D %02d:%02d:%02d", seconds / 86400, static_cast<int>(seconds / 3600 % 24),
              static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
  const uint8_t audio = statistics.audioCodec.load();
  texts.audioFormat = AudioFormatName(audio);
  const int32_t bit_rate = statistics.audioBitRate.load();
  // The bit rate needs both a codec and a rate other than 0, so a rate left in the record is not
  // shown when there is no audio.
  texts.audioBitRate = audio == kCodecNone || bit_rate == 0 ? kNone : Printed("%-d bps", bit_rate);
  return texts;
}

BEGIN_MESSAGE_MAP(CSInfoDlg, CDialog)
ON_WM_CLOSE()
ON_MESSAGE(kMsgStatisticsUpdate, &CSInfoDlg::OnUpdateStatistics)
END_MESSAGE_MAP()

CSInfoDlg::CSInfoDlg() : CDialog(Template()) {
  // There is no window yet; these dashes are what the first transfer to the controls shows until
  // an update arrives.
  for (CString& value : m_values) value = kNone;
}

CSInfoDlg::~CSInfoDlg() = default;

const DialogTemplate& CSInfoDlg::Template() {
  // Built at the first call and kept for the rest of the program, so the reference stays valid. It
  // uses no member, which matters because the constructor passes it to the base class before the
  // members exist.
  static const DialogTemplate kTemplate = [] {
    DialogTemplate dialog{
        .id = kTemplateId,
        .caption = "Statistics Information",
        .style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
        .cx = 117,
        .cy = 169,
        .font_face = "Arial",
        .font_points = 10,
    };
    // The three helpers set no caption. Group titles, labels and values all get their text from
    // DoDataExchange.
    const auto group = [&](int id, int x, int y, int cx, int cy) {
      dialog.controls.push_back({.class_name = WC_BUTTON,
                                 .id = id,
                                 .style = BS_GROUPBOX | WS_VISIBLE,
                                 .x = x,
                                 .y = y,
                                 .cx = cx,
                                 .cy = cy});
    };
    const auto label = [&](int id, int x, int y, int cx, int cy) {
      dialog.controls.push_back({.class_name = WC_STATIC,
                                 .id = id,
                                 .style = SS_LEFT | WS_VISIBLE,
                                 .x = x,
                                 .y = y,
                                 .cx = cx,
                                 .cy = cy});
    };
    // Values are read-only edit controls, not statics, so a user can select and copy a figure, and
    // a text wider than the box can scroll.
    const auto value = [&](int id, int x, int y, int cx, int cy) {
      dialog.controls.push_back({.class_name = WC_EDIT,
                                 .id = id,
                                 .style = ES_AUTOHSCROLL | ES_READONLY | WS_TABSTOP | WS_VISIBLE,
                                 .x = x,
                                 .y = y,
                                 .cx = cx,
                                 .cy = cy});
    };
    // The rows must stay inside their group. The video group ends at x = 110 and y = 65; its
    // values end at x = 104, and its last row ends at y = 64.
    group(kVideoGroup, 7, 7, 103, 58);
    label(kVideoFormatLabel, 12, 18, 39, 8);
    value(kVideoFormat, 56, 18, 48, 12);
    label(kPictureSizeLabel, 12, 29, 40, 8);
    value(kPictureSize, 56, 29, 48, 12);
    label(kFrameRateLabel, 12, 40, 39, 8);
    value(kFrameRate, 56, 40, 48, 12);
    label(kDataRateLabel, 12, 52, 39, 8);
    value(kDataRate, 56, 52, 48, 12);
    group(kAudioGroup, 7, 70, 103, 35);
    label(kAudioFormatLabel, 13, 81, 40, 8);
    value(kAudioFormat, 56, 80, 48, 12);
    label(kBitRateLabel, 13, 91, 40, 8);
    value(kBitRate, 56, 91, 48, 12);
    group(kNetworkGroup, 8, 110, 102, 24);
    label(kPacketsLabel, 12, 121, 41, 8);
    value(kPackets, 56, 121, 48, 12);
    group(kTimeGroup, 7, 136, 103, 27);
    label(kTimeConnectedLabel, 13, 147, 39, 8);
    value(kTimeConnected, 55, 147, 48, 12);
    return dialog;
  }();
  return kTemplate;
}

void CSInfoDlg::DoDataExchange(CDataExchange* exchange) {
  CDialog::DoDataExchange(exchange);
  // The indexes follow the order of StatisticsTexts, not the order on screen. A change here needs
  // the same change in OnUpdateStatistics.
  DDX_Text(exchange, kBitRate, m_values[0]);
  DDX_Text(exchange, kPackets, m_values[1]);
  DDX_Text(exchange, kDataRate, m_values[2]);
  DDX_Text(exchange, kPictureSize, m_values[3]);
  DDX_Text(exchange, kVideoFormat, m_values[4]);
  DDX_Text(exchange, kTimeConnected, m_values[5]);
  DDX_Text(exchange, kFrameRate, m_values[6]);
  DDX_Text(exchange, kAudioFormat, m_values[7]);
  // Group box titles count as labels too and take indexes 0, 5, 8 and 10, each ahead of the labels
  // inside that group.
  DDX_Text(exchange, kVideoGroup, m_labels[0]);
  DDX_Text(exchange, kVideoFormatLabel, m_labels[1]);
  DDX_Text(exchange, kPictureSizeLabel, m_labels[2]);
  DDX_Text(exchange, kFrameRateLabel, m_labels[3]);
  DDX_Text(exchange, kDataRateLabel, m_labels[4]);
  DDX_Text(exchange, kAudioGroup, m_labels[5]);
  DDX_Text(exchange, kAudioFormatLabel, m_labels[6]);
  DDX_Text(exchange, kBitRateLabel, m_labels[7]);
  DDX_Text(exchange, kNetworkGroup, m_labels[8]);
  DDX_Text(exchange, kPacketsLabel, m_labels[9]);
  DDX_Text(exchange, kTimeGroup, m_labels[10]);
  DDX_Text(exchange, kTimeConnectedLabel, m_labels[11]);
}

void CSInfoDlg::ResetFields() {
  for (CString& value : m_values) value = kNone;
  // This also writes the labels again, as DoDataExchange covers both arrays.
  UpdateData(FALSE);
}

void CSInfoDlg::SetLabels(const std::string (&labels)[kLabelCount]) {
  // Only the members change here; the controls show the new labels at the next UpdateData(FALSE).
  for (int i = 0; i < kLabelCount; ++i) m_labels[i] = CString(labels[i]);
}

void CSInfoDlg::ApplyRtlLayout(CString language) {
  // The style belongs to the controls of the current window, so this has to run again each time
  // the window is created.
  if (language.str() != "Persian" || m_hWnd == nullptr) return;
  // The labels only: the group boxes keep their captions where they are.
  for (const int id : {kVideoFormatLabel, kPictureSizeLabel, kFrameRateLabel, kDataRateLabel,
                       kAudioFormatLabel, kBitRateLabel, kPacketsLabel, kTimeConnectedLabel}) {
    // Nothing has to be removed first, because SS_LEFT is 0. No path here takes SS_RIGHT off
    // again.
    if (CWnd* label = GetDlgItem(id)) label->ModifyStyle(0, SS_RIGHT);
  }
}

LRESULT CSInfoDlg::OnUpdateStatistics(WPARAM statistics, LPARAM /*lparam*/) {
  // The message carries only an address, so the record must still exist when the message is
  // handled.
  const auto* record = reinterpret_cast<const StreamStatistics*>(statistics);
  if (record == nullptr) return 0;
  const StatisticsTexts texts = FormatStatistics(*record);
  m_values[0] = CString(texts.audioBitRate);
  m_values[1] = CString(texts.receivedPackets);
  m_values[2] = CString(texts.videoDataRate);
  m_values[3] = CString(texts.pictureSize);
  m_values[4] = CString(texts.videoFormat);
  m_values[5] = CString(texts.timeConnected);
  m_values[6] = CString(texts.frameRate);
  m_values[7] = CString(texts.audioFormat);
  UpdateData(FALSE);
  return 0;
}

// The notice is posted, not sent, so this handler finishes hiding the dialog before the owner acts
// on it. It carries the value m_shown has at this moment.
void CSInfoDlg::OnClose() {
  ::PostMessage(m_owner, kMsgStatisticsClosed, static_cast<WPARAM>(m_shown), 0);
  // The dialog's own close handling: a modeless dialog hides.
  EndDialog(IDCANCEL);
}
