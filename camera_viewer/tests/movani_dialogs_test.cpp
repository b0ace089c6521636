// The statistics dialog and the about box in process: the figures' formatting, the dialog's
// show and hide by command and close box, its labels and caption per language, its update by
// the timer's message, and the about box's texts per language and the ways it ends.

#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <string>
#include <vector>

#include "camera_viewer/about_box.h"
#include "camera_viewer/built_in_texts.h"
#include "camera_viewer/language_tag.h"
#include "camera_viewer/movani_ctrl.h"
#include "camera_viewer/statistics_dialog.h"
#include "camera_viewer/tests/control_page.h"
#include "camera_viewer/tests/movani_test_support.h"
#include "platform/controls/controls.h"
#include "platform/tests/registry_sandbox.h"
#include "platform/text/utf.h"
#include "platform/window/input.h"
#include "platform/window/menu.h"
#include "platform/window/message_queue.h"

namespace {

using lumivo_test::MenuPage;
using lumivo_test::Pump;

// Sent as the whole wParam of WM_COMMAND with a zero lParam, so the high word is zero and the
// control sees a menu choice, not a notification from a child window.
constexpr UINT kCommandStatistics = 1000;
constexpr UINT kCommandAbout = 1001;

// Plain values with defaults, so a test row names only the figures it cares about. Both codecs
// start at kCodecNone, not 0, because audio code 0 is a real one: it formats as G.711, while the
// default gives " - ".
struct Figures {
  uint8_t video_codec = kCodecNone;
  int16_t width = 0;
  int16_t height = 0;
  float frame_rate = 0;
  uint32_t bytes_last_second = 0;
  uint8_t audio_codec = kCodecNone;
  int32_t audio_bit_rate = 0;
  uint64_t frames = 0;
  int64_t seconds = 0;
};

// Writes these nine fields and leaves the others, such as secondsWithoutFrame, as the caller's
// object was constructed.
void Fill(StreamStatistics* statistics, const Figures& figures) {
  statistics->videoCodec = figures.video_codec;
  statistics->width = figures.width;
  statistics->height = figures.height;
  statistics->frameRate = figures.frame_rate;
  statistics->bytesLastSecond = figures.bytes_last_second;
  statistics->audioCodec = figures.audio_codec;
  statistics->audioBitRate = figures.audio_bit_rate;
  statistics->framesReceived = figures.frames;
  statistics->secondsConnected = figures.seconds;
}

// Each row runs through FormatStatistics alone, without a window. Data rate is bytes times 8 over
// 1000, cut to a whole number: 125000 gives 1000 Kbps, 124 gives 992 bits and so 0. Frame rate
// rounds to the nearest instead: 24.5 shows 25, 24.49 shows 24. Days are not folded into months. A
// zero height blanks the whole picture size, and a zero bit rate shows " - " even when the audio
// codec is known.
TEST(StatisticsFormatting, EachFigureByItsRule) {
  struct Case {
    const char* name;
    Figures figures;
    StatisticsTexts expected;
  };
  // Texts: audio bit rate, packets, data rate, picture size, video format, time, FPS, audio.
  const Case kCases[] = {
      {"nothing yet", {}, {" - ", "0", "0 Kbps", " - ", " - ", "0D 00:00:00", "0", " - "}},
      {"one of each unit",
       {.video_codec = 102,
        .width = 640,
        .height = 480,
        .frame_rate = 24.5f,
        .bytes_last_second = 125000,
        .frames = 7,
        .seconds = 86400 + 3600 + 60 + 1},
       {" - ", "7", "1000 Kbps", "640x480", "H.264", "1D 01:01:01", "25", " - "}},
      {"thirty days, rounding down",
       {.video_codec = 96,
        .width = 320,
        .height = 240,
        .frame_rate = 24.49f,
        .bytes_last_second = 124,
        .seconds = 30 * 86400},
       {" - ", "0", "0 Kbps", "320x240", "MPEG4", "30D 00:00:00", "24", " - "}},
      {"no height, G.726 without a rate",
       {.video_codec = 26, .width = 640, .height = 0, .audio_codec = 98, .audio_bit_rate = 0},
       {" - ", "0", "0 Kbps", " - ", "MJPEG", "0D 00:00:00", "0", "G.726"}},
      {"unknown codes",
       {.video_codec = 33, .audio_codec = 8, .audio_bit_rate = 16000},
       {"16000 bps", "0", "0 Kbps", " - ", "Unknown", "0D 00:00:00", "0", "unknown"}},
      {"G.711",
       {.audio_codec = 0, .audio_bit_rate = 64000},
       {"64000 bps", "0", "0 Kbps", " - ", " - ", "0D 00:00:00", "0", "G.711"}},
      // 64-bit counters: past 2^32 packets and 2^31 days.
      {"past 32 bits",
       {.frames = (uint64_t{1} << 32) + 5, .seconds = (int64_t{1} << 31) * 86400 + 59},
       {" - ", "4294967301", "0 Kbps", " - ", " - ", "2147483648D 00:00:59", "0", " - "}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    StreamStatistics statistics;
    Fill(&statistics, c.figures);
    // The comparisons below do not stop at a mismatch, so one run reports every text that differs
    // in every row, with the row's name from the trace.
    const StatisticsTexts texts = FormatStatistics(statistics);
    EXPECT_EQ(texts.audioBitRate, c.expected.audioBitRate);
    EXPECT_EQ(texts.receivedPackets, c.expected.receivedPackets);
    EXPECT_EQ(texts.videoDataRate, c.expected.videoDataRate);
    EXPECT_EQ(texts.pictureSize, c.expected.pictureSize);
    EXPECT_EQ(texts.videoFormat, c.expected.videoFormat);
    EXPECT_EQ(texts.timeConnected, c.expected.timeConnected);
    EXPECT_EQ(texts.frameRate, c.expected.frameRate);
    EXPECT_EQ(texts.audioFormat, c.expected.audioFormat);
  }
}

std::string ControlText(HWND dialog, int id) {
  HWND control = GetDlgItem(dialog, id);
  if (control == nullptr) return "<none>";
  std::string text;
  CWnd::FromHandle(control)->GetWindowText(text);
  return text;
}

// Stays in UTF-16, the form BuiltInText returns. The buffer holds 127 characters and the
// terminator, so a longer caption would come back cut and fail to match.
std::u16string Caption(HWND window) {
  char16_t text[128] = {};
  GetWindowTextW(window, text, 128);
  return text;
}

// For methods without arguments; any result is dropped. A failed assertion leaves only this
// helper, so the calling test runs on and its own checks must catch what follows.
void Invoke(CMovaniCtrl& control, const char* method) {
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  ASSERT_EQ(control.Invoke(DispidOf(&control, method), IID_NULL, 0, DISPATCH_METHOD, &none, nullptr,
                           nullptr, nullptr),
            S_OK);
}

// A control "connected" to a port nobody answers: its session fails, but the control stays
// connected until it is stopped, which is all the dialog asks.
MenuPage::Params ConnectedParams(const char* language) {
  // Only the language varies. The timeout of ten minutes is far longer than a test runs, so it
  // plays no part in what the dialog shows.
  return {{"Language", language},
          {"MediaURL", "rtsp://127.0.0.1:9/live"},
          {"DisplayMessages", "false"},
          {"NetworkTimeout", "600000"}};
}

// Runs parallel to kLabelItems: entry i here must name the control that shows text i there. The
// group boxes sit at 0, 5, 8 and 10, positions the alignment check relies on. An entry left out
// would not fail to compile; the last id would become 0.
constexpr int kLabelIds[CSInfoDlg::kLabelCount] = {
    CSInfoDlg::kVideoGroup,       CSInfoDlg::kVideoFormatLabel, CSInfoDlg::kPictureSizeLabel,
    CSInfoDlg::kFrameRateLabel,   CSInfoDlg::kDataRateLabel,    CSInfoDlg::kAudioGroup,
    CSInfoDlg::kAudioFormatLabel, CSInfoDlg::kBitRateLabel,     CSInfoDlg::kNetworkGroup,
    CSInfoDlg::kPacketsLabel,     CSInfoDlg::kTimeGroup,        CSInfoDlg::kTimeConnectedLabel};
constexpr TextItem kLabelItems[CSInfoDlg::kLabelCount] = {
    TextItem::kStatsVideoGroup,  TextItem::kStatsVideoFormat, TextItem::kStatsPictureSize,
    TextItem::kStatsFrameRate,   TextItem::kStatsDataRate,    TextItem::kStatsAudioGroup,
    TextItem::kStatsAudioFormat, TextItem::kStatsBitRate,     TextItem::kStatsNetworkGroup,
    TextItem::kStatsPackets,     TextItem::kStatsTimeGroup,   TextItem::kStatsTimeConnected};

// The order matters to the about box test, which takes the next way of ending with each language:
// TC ends by OK, German by Escape, Persian by the close box, Czech by OK again. At least three
// entries are needed to cover all three.
const char* const kLanguages[] = {"TC",         "German", "Persian", "Czech",
                                  "Portuguese", "SC",     "English"};

TEST(StatisticsDialog, LabelsCaptionAndAlignmentPerLanguage) {
  // Declared before the page so that it is destroyed after it, and the control's whole life falls
  // inside the sandbox.
  RegistrySandbox sandbox;
  for (const char* language : kLanguages) {
    SCOPED_TRACE(language);
    const std::string tag = LanguageTagFor(language);
    // A new page for each language, since the language is one of the parameters the page is built
    // with.
    MenuPage page(ConnectedParams(language));
    Invoke(page.control(), "Play");
    SendMessage(page.control().m_hWnd, WM_COMMAND, kCommandStatistics, 0);
    Pump();
    CSInfoDlg& dialog = page.control().statisticsDialog();
    ASSERT_NE(dialog.m_hWnd, nullptr);
    EXPECT_TRUE(dialog.IsWindowVisible());
    EXPECT_EQ(page.control().connection().statisticsShown, 1);
    EXPECT_TRUE(Caption(dialog.m_hWnd) == BuiltInText(TextItem::kStatsCaption, tag));
    for (int i = 0; i < CSInfoDlg::kLabelCount; ++i) {
      EXPECT_EQ(ControlText(dialog.m_hWnd, kLabelIds[i]),
                platform::Utf16ToUtf8(BuiltInText(kLabelItems[i], tag)))
          << kLabelIds[i];
      // The low style bits mean different things per window class: for a static they hold the
      // alignment, for a button its kind. Hence the static mask for labels and the button mask for
      // group boxes.
      const DWORD style =
          static_cast<DWORD>(GetWindowLongPtr(GetDlgItem(dialog.m_hWnd, kLabelIds[i]), GWL_STYLE));
      const bool group = i == 0 || i == 5 || i == 8 || i == 10;
      // Exactly the eight label statics turn right-aligned, and only for Persian.
      if (!group) {
        // Comparing two truth values checks both directions: right-aligned for Persian, and not
        // right-aligned for the other six languages.
        EXPECT_EQ((style & SS_TYPEMASK) == SS_RIGHT, std::string(language) == "Persian")
            << kLabelIds[i];
      } else {
        EXPECT_EQ(style & BS_TYPEMASK, BS_GROUPBOX) << kLabelIds[i];
      }
    }
    // These are the value fields, still holding their placeholders. Formatting empty statistics
    // would give "0" for the packets in 211 and "0 Kbps" in 208, so " - " in all eight shows that
    // no update has been written yet.
    for (const int id : {203, 204, 207, 208, 229, 210, 211, 217}) {
      EXPECT_EQ(ControlText(dialog.m_hWnd, id), " - ") << id;
    }
    Invoke(page.control(), "Stop");
  }
}

TEST(StatisticsDialog, CommandAndCloseBoxToggleItWhileConnectedOnly) {
  RegistrySandbox sandbox;
  MenuPage page(ConnectedParams("German"));
  // The dialog object stays the same while its window comes and goes, so one reference serves the
  // whole test and a null m_hWnd means there is no window.
  CSInfoDlg& dialog = page.control().statisticsDialog();
  // Not connected: nothing opens.
  SendMessage(page.control().m_hWnd, WM_COMMAND, kCommandStatistics, 0);
  // Without this, an opening that was merely queued would go unnoticed by the checks below.
  Pump();
  EXPECT_EQ(dialog.m_hWnd, nullptr);
  EXPECT_EQ(dialog.m_shown, 0);

  Invoke(page.control(), "Play");
  SendMessage(page.control().m_hWnd, WM_COMMAND, kCommandStatistics, 0);
  Pump();
  ASSERT_NE(dialog.m_hWnd, nullptr);
  EXPECT_EQ(dialog.m_shown, 1);
  // The close box hides it at once; the owner's answer destroys it.
  SendMessage(dialog.m_hWnd, WM_CLOSE, 0, 0);
  EXPECT_FALSE(dialog.IsWindowVisible());
  Pump();
  EXPECT_EQ(dialog.m_hWnd, nullptr);
  EXPECT_EQ(dialog.m_shown, 0);
  EXPECT_EQ(page.control().connection().statisticsShown, 0);
  // Shown again, with its labels in place; the command hides it again.
  SendMessage(page.control().m_hWnd, WM_COMMAND, kCommandStatistics, 0);
  Pump();
  ASSERT_NE(dialog.m_hWnd, nullptr);
  EXPECT_EQ(ControlText(dialog.m_hWnd, CSInfoDlg::kPacketsLabel), "Pakete empfangen");
  SendMessage(page.control().m_hWnd, WM_COMMAND, kCommandStatistics, 0);
  // Checked without pumping: the command destroys the window before SendMessage returns, whereas
  // the close box above needs the owner's answer from the queue.
  EXPECT_EQ(dialog.m_hWnd, nullptr);
  SendMessage(page.control().m_hWnd, WM_COMMAND, kCommandStatistics, 0);
  Pump();
  ASSERT_NE(dialog.m_hWnd, nullptr);
  Invoke(page.control(), "Stop");
  Pump();
  // Stopping leaves the dialog with its last figures, and the command does nothing now.
  EXPECT_NE(dialog.m_hWnd, nullptr);
  SendMessage(page.control().m_hWnd, WM_COMMAND, kCommandStatistics, 0);
  EXPECT_NE(dialog.m_hWnd, nullptr);
}

TEST(StatisticsDialog, UpdateMessageWritesTheFigures) {
  RegistrySandbox sandbox;
  MenuPage page(ConnectedParams("English"));
  Invoke(page.control(), "Play");
  SendMessage(page.control().m_hWnd, WM_COMMAND, kCommandStatistics, 0);
  Pump();
  CSInfoDlg& dialog = page.control().statisticsDialog();
  ASSERT_NE(dialog.m_hWnd, nullptr);
  // The message carries only this object's address, so it must stay alive until Pump has delivered
  // the message. It remains the test's own.
  StreamStatistics statistics;
  Fill(&statistics, {.video_codec = 102,
                     .width = 352,
                     .height = 288,
                     .frame_rate = 25.0f,
                     .bytes_last_second = 50000,
                     .audio_codec = 0,
                     .audio_bit_rate = 64000,
                     .frames = 1234,
                     .seconds = 75});
  dialog.PostMessage(kMsgStatisticsUpdate, reinterpret_cast<WPARAM>(&statistics), 0);
  Pump();
  // The expected texts follow from the figures: 50000 bytes times 8 over 1000 is 400 Kbps, and 75
  // seconds is 1 minute 15.
  const struct {
    int id;
    const char* text;
  } kShown[] = {{203, "H.264"}, {204, "352x288"},   {207, "25"},   {208, "400 Kbps"},
                {229, "G.711"}, {210, "64000 bps"}, {211, "1234"}, {217, "0D 00:01:15"}};
  for (const auto& shown : kShown) EXPECT_EQ(ControlText(dialog.m_hWnd, shown.id), shown.text);
  // The labels stay.
  EXPECT_EQ(ControlText(dialog.m_hWnd, CSInfoDlg::kTimeConnectedLabel), "Elapsed");
  Invoke(page.control(), "Stop");
}

TEST(StatisticsDialog, GoesWithTheControl) {
  RegistrySandbox sandbox;
  {
    MenuPage page(ConnectedParams("TC"));
    Invoke(page.control(), "Play");
    SendMessage(page.control().m_hWnd, WM_COMMAND, kCommandStatistics, 0);
    Pump();
    // Proves that a dialog is open before the page goes; otherwise the empty list at the end would
    // prove nothing. The control is deliberately not stopped first.
    ASSERT_EQ(CDialog::OpenDialogs().size(), 1u);
  }
  Pump();
  EXPECT_TRUE(CDialog::OpenDialogs().empty());
}

// The about box, driven from its loop's idle hook as the container does.
struct AboutRun {
  std::u16string caption;
  std::string build_time;
  std::string version;
  std::string ok;
  // The flags start false and the texts empty, so a box that never opened fails the caller's
  // checks.
  bool icon = false;
  bool modal = false;
  bool owner_disabled = false;
};

// The about command does not return until the box has ended, so the box can only be read and
// closed from inside its own loop. The idle hook waits until a dialog is open, copies what it
// shows into the result and then ends it in the chosen way.
AboutRun RunAbout(MenuPage& page, int ending) {
  AboutRun run;
  bool done = false;
  HWND control = page.control().m_hWnd;
  platform::SetIdleHook([&]() {
    if (done) return false;
    const std::vector<CDialog*> open = CDialog::OpenDialogs();
    if (open.empty()) return true;
    CDialog* dialog = open.back();
    HWND window = dialog->GetSafeHwnd();
    run.caption = Caption(window);
    run.build_time = ControlText(window, CCtAbout::kBuildTimeId);
    run.ok = ControlText(window, IDOK);
    run.modal = dialog->IsModal() != FALSE;
    // A modal box disables the top-level window above the control, not the control itself, so the
    // root is the one to ask.
    run.owner_disabled = !IsWindowEnabled(GetAncestor(control, GA_ROOT));
    // The icon and the version line are found by style and by text, since no id is at hand for
    // them. The OK button is left out of the icon test because its low style bits are a button
    // kind.
    for (HWND child = GetWindow(window, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
      const DWORD style = static_cast<DWORD>(GetWindowLongPtr(child, GWL_STYLE));
      std::string text;
      CWnd::FromHandle(child)->GetWindowText(text);
      if ((style & SS_TYPEMASK) == SS_ICON && GetDlgCtrlID(child) != IDOK) {
        run.icon = SendMessage(child, STM_GETICON, 0, 0) != 0;
      } else if (text.rfind("Tarnix", 0) == 0) {
        run.version = text;
      }
    }
    // Set before the ending is triggered, so a hook call made while the box closes neither reads
    // it again nor ends it twice.
    done = true;
    switch (ending) {
      case 0:  // OK
        SendMessage(window, WM_COMMAND, MAKELONG(IDOK, BN_CLICKED),
                    reinterpret_cast<LPARAM>(GetDlgItem(window, IDOK)));
        break;
      case 1:  // Escape
        // Key input goes to the window with the focus, so the box must have it for Escape to reach
        // its loop.
        SetFocus(window);
        platform::InjectKey(WM_KEYDOWN, VK_ESCAPE);
        break;
      default:  // the close box
        // Posted, so the box handles it from its own loop after the hook has returned.
        PostMessage(window, WM_CLOSE, 0, 0);
        break;
    }
    return true;
  });
  SendMessage(control, WM_COMMAND, kCommandAbout, 0);
  // The hook refers to this function's locals and must be gone before they are.
  platform::SetIdleHook(nullptr);
  return run;
}

TEST(AboutBox, TextsPerLanguageAndEachWayOfEnding) {
  RegistrySandbox sandbox;
  // The label before the colon is captured for comparison; the rest is a date and time in the form
  // of __DATE__ and __TIME__, two spaces apart. A one-digit day is padded with a space, which the
  // day's first class allows.
  const std::regex build_time(
      "^(.+):[A-Z][a-z]{2} [ 1-3][0-9] [0-9]{4}  [0-9]{2}:[0-9]{2}:[0-9]{2}$");
  int ending = 0;
  for (const char* language : kLanguages) {
    SCOPED_TRACE(language);
    const std::string tag = LanguageTagFor(language);
    MenuPage page(MenuPage::Params{{"Language", language}});
    const AboutRun run = RunAbout(page, ending);
    ending = (ending + 1) % 3;
    EXPECT_TRUE(run.modal);
    EXPECT_TRUE(run.owner_disabled);
    EXPECT_TRUE(run.caption == BuiltInText(TextItem::kMenuAbout, tag));
    std::smatch match;
    // Must stop here on a mismatch, because the captured label is read next.
    ASSERT_TRUE(std::regex_match(run.build_time, match, build_time)) << run.build_time;
    EXPECT_EQ(match[1].str(), platform::Utf16ToUtf8(BuiltInText(TextItem::kAboutBuildTime, tag)));
    EXPECT_EQ(run.version, "Tarnix Control, Version 5.0.0.4125");
    EXPECT_EQ(run.ok, "OK");
    EXPECT_TRUE(run.icon);
    // Ended: no dialog left, the page enabled again.
    EXPECT_TRUE(CDialog::OpenDialogs().empty());
    EXPECT_TRUE(IsWindowEnabled(page.page()));
  }
}

}  // namespace
