// The control's window in process: creation in a parent window, the status text through the
// drawing journal, the menu button's visibility, the side panel's layout per page, and the
// level and folder start-up against a temporary registry.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "camera_viewer/movani_ctrl.h"
#include "camera_viewer/movani_window_layout.h"
#include "camera_viewer/storage_settings.h"
#include "camera_viewer/tests/movani_test_support.h"
#include "platform/com/persist.h"
#include "platform/gdi/journal.h"
#include "platform/registry/registry.h"
#include "platform/sound/sound_testing.h"
#include "platform/tests/registry_sandbox.h"
#include "platform/window/input.h"
#include "platform/window/message_queue.h"

namespace {

// Drains the thread's queue and returns, as PeekMessage doesn't wait when nothing is left. Posted
// messages, injected input and pending paints take effect here, so a test pumps before it looks at
// their results.
void Pump() {
  MSG message{};
  while (PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&message);
}

// A page: a top-level window holding one control window of the given size.
class ControlPage {
 public:
  // Builds the page and the control object but no control window yet. Set and Load can therefore
  // run between construction and Open, which is how the tests give a page its start values.
  ControlPage() {
    WNDCLASS page_class{};
    page_class.lpfnWndProc = &DefWindowProc;
    page_class.lpszClassName = "MovaniTestPage";
    RegisterClass(&page_class);  // already there after the first page
    // The page is made visible because IsWindowVisible also looks at a window's ancestors. Under a
    // hidden page Visible would report false for every child, whatever the panel code did.
    page_ = CreateWindowEx(0, "MovaniTestPage", "", WS_POPUP | WS_VISIBLE, 0, 0, 1200, 800, nullptr,
                           nullptr, nullptr, nullptr);
    control_ = new CMovaniCtrl();
    // Called by hand here, ahead of Set, Load and Open, so that those work on a control whose
    // state has been reset.
    control_->OnResetState();
  }
  // The control gives up its reference while the parent window still exists; the page window goes
  // last.
  ~ControlPage() {
    control_->Release();
    DestroyWindow(page_);
  }
  // The page owns one reference to the control and one window, and a copy would release and
  // destroy both a second time.
  ControlPage(const ControlPage&) = delete;
  ControlPage& operator=(const ControlPage&) = delete;

  // Goes by name through the dispatch id, as a script would. A failed assertion leaves just this
  // helper, not the calling test, and the streamed name tells which property it was.
  void Set(const char* name, const char* value) {
    ASSERT_EQ(PutText(control_, DispidOf(control_, name), value), S_OK) << name;
  }
  // Loads page parameters, as the container does before the window exists.
  void Load(const char* name, const char* value) {
    // Each call loads a bag holding a single name. A test that calls this twice, for SnapDir and
    // then RecordDir, needs the first value to survive the second load.
    com::MemoryPropertyBag* bag = com::MemoryPropertyBag::Create();
    ASSERT_EQ(bag->WriteText(name, value), S_OK);
    EXPECT_EQ(control_->Load(bag, nullptr), S_OK);
    // The bag is used during Load and this test's reference is dropped right after, before the
    // window is created.
    bag->Release();
  }
  // Returns whether the control window was created. The pump afterwards lets the messages left
  // over from creation run, so callers see a settled window.
  bool Open(int width, int height) {
    RECT position{0, 0, width, height};
    bool made = SUCCEEDED(control_->CreateControlWindow(page_, &position));
    Pump();
    return made;
  }
  CMovaniCtrl& control() { return *control_; }
  // Reports the show state of the window and its ancestors. A child that is covered, or lies
  // outside the control's area, still counts as visible.
  bool Visible(UINT id) { return control_->PanelControl(id)->IsWindowVisible() != FALSE; }
  // The child's rectangle in the control's client coordinates, which are the ones the layout
  // tables below are written in.
  RECT Place(UINT id) {
    RECT rect{};
    HWND child = control_->PanelControl(id)->m_hWnd;
    GetWindowRect(child, &rect);
    // GetWindowRect answers in screen coordinates. A null source window means the screen, and the
    // RECT is passed as two points, its top left and bottom right corners, hence the count of 2.
    MapWindowPoints(nullptr, control_->m_hWnd, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
  }

 private:
  HWND page_ = nullptr;
  CMovaniCtrl* control_ = nullptr;
};

// Writes a rectangle as "left,top,right,bottom", so a mismatch prints both places in readable
// form. The last two are edges, not sizes: "357,0,397,40" is 40 wide and 40 high.
std::string Text(const RECT& rect) {
  return std::to_string(rect.left) + "," + std::to_string(rect.top) + "," +
         std::to_string(rect.right) + "," + std::to_string(rect.bottom);
}

TEST(MovaniWindowSize, ContainerSizesAboveTwoThousandAreHundredths) {
  // The width alone decides in these rows. 2001 by 1500 becomes 20 by 15, so the height is divided
  // although it is below the limit, and 2001 / 100 drops its remainder. A width of exactly 2000
  // stays as it is.
  struct Case {
    int width, height, guarded_width, guarded_height;
  } cases[] = {{32000, 24000, 320, 240},
               {2000, 1500, 2000, 1500},
               {2001, 1500, 20, 15},
               {640, 480, 640, 480}};
  for (const Case& c : cases) {
    int width = c.width;
    int height = c.height;
    GuardControlSize(&width, &height);
    EXPECT_EQ(width, c.guarded_width) << c.width;
    EXPECT_EQ(height, c.guarded_height) << c.width;
  }
}

// The status text as drawn: font size by the picture width, place by the back-buffer size
// and the character-width estimate, in the status colour.
TEST(MovaniWindowStatusText, OffLineIsCentredWithTheFontOfTheWidth) {
  // Widths stand in pairs on both sides of a font step: 640 and 639, 320 and 319, 200 and 199, 190
  // and 189. The estimated character width falls from 20 to 16, 12, 11 and 8 pixels. For 639 that
  // gives (639 - 16 * 8) / 2 + 10 = 265 in whole numbers. In the last row (30 - 40) / 2 would be
  // negative, and the expected y is 0.
  struct Case {
    int width, height;
    int point_tenths;
    int x, y;
  } cases[] = {
      {352, 288, 148, 122, 124},  // (352 - 16 * 8) / 2 + 10, (288 - 40) / 2
      {640, 480, 218, 250, 220}, {639, 480, 148, 265, 220}, {320, 240, 148, 106, 100},
      {319, 240, 90, 121, 100},  {200, 150, 90, 62, 55},    {199, 150, 88, 65, 55},
      {190, 100, 88, 61, 30},    {189, 100, 70, 72, 30},    {100, 30, 70, 28, 0},
  };
  RegistrySandbox sandbox;
  for (const Case& c : cases) {
    platform::ClearDrawingJournal();
    // Journalling starts before the page is built, because the text of interest is drawn while
    // Open runs.
    platform::SetDrawingJournal(true);
    {
      ControlPage page;
      ASSERT_TRUE(page.Open(c.width, c.height));
      // Stops the recording while the page is still open. The entries stay readable afterwards, so
      // the search below works on what opening the window drew.
      platform::SetDrawingJournal(false);
    }
    std::vector<platform::JournalEntry> texts;
    for (const platform::JournalEntry& entry : platform::DrawingJournal()) {
      if (entry.kind == platform::JournalKind::kText && entry.text == "Off-Line") {
        texts.push_back(entry);
      }
    }
    // Once at creation and once at the window's destruction.
    ASSERT_FALSE(texts.empty()) << c.width;
    const platform::JournalEntry& text = texts.front();
    EXPECT_EQ(text.position.x, c.x) << c.width;
    EXPECT_EQ(text.position.y, c.y) << c.width;
    EXPECT_EQ(text.color, kStatusTextColor) << c.width;
    // Tenths of a point become pixels at 96 dots per inch: 148 * 96 / 720 is 19.7, rounded to 20,
    // and the minus sign asks for character height rather than cell height. 90 and 88 tenths both
    // round to 12, so between those steps the x position tells the rows apart.
    EXPECT_EQ(text.height, -MulDiv(c.point_tenths, 96, 720)) << c.width;
    EXPECT_EQ(text.face, "Courier New Bold") << c.width;
  }
  platform::ClearDrawingJournal();
}

// Creation shows the menu button unless MDMode or ROIMode is set; the first picture size
// applies UIMode.
TEST(MovaniWindowMenuButton, VisibilityFollowsTheModes) {
  // With both other modes off, creation shows the button even when UIMode is 0, and the first
  // picture then hides it. With MDMode or ROIMode on, it stays hidden at both moments whatever
  // UIMode says.
  struct Case {
    const char* ui;
    const char* md;
    const char* roi;
    bool after_creation;
    bool after_first_picture;
  } cases[] = {
      {"0", "0", "0", true, false},  {"1", "0", "0", true, true},   {"0", "1", "0", false, false},
      {"1", "1", "0", false, false}, {"0", "0", "1", false, false}, {"1", "0", "1", false, false},
      {"1", "1", "1", false, false},
  };
  RegistrySandbox sandbox;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("UIMode ") + c.ui + " MDMode " + c.md + " ROIMode " + c.roi);
    ControlPage page;
    // The modes have to be set before Open, since the first expectation looks at what creation
    // made of them.
    page.Set("UIMode", c.ui);
    page.Set("MDMode", c.md);
    page.Set("ROIMode", c.roi);
    ASSERT_TRUE(page.Open(352, 288));
    EXPECT_EQ(page.Visible(kIdMenuButton), c.after_creation);
    // Sent rather than posted, so the handler has finished when the visibility is read and no pump
    // is needed. The picture width and height travel in the two message parameters.
    SendMessage(page.control().m_hWnd, kMsgPictureSizeChanged, 352, 288);
    EXPECT_EQ(page.Visible(kIdMenuButton), c.after_first_picture);
    // The place is checked for hidden buttons too. The left edge is the picture width plus 5, 352
    // + 5 = 357.
    EXPECT_EQ(Text(page.Place(kIdMenuButton)), "357,0,397,40");
  }
}

// Each page shows its own controls at their places and hides the others; pages 2 and 3
// leave the panel as it was.
// The control's data exchange binds the "Present MDD" check box, child 2000, to the member
// the panel code sets up: a click on the child toggles that member's check.
TEST(MovaniWindowPanel, DataExchangeBindsThePresentMddBoxToItsMember) {
  RegistrySandbox sandbox;
  ControlPage page;
  ASSERT_TRUE(page.Open(640, 480));
  CMovaniCtrl& control = page.control();
  HWND box = GetDlgItem(control.m_hWnd, kIdPresentMdd);
  ASSERT_NE(box, nullptr);
  auto* member = static_cast<CButtonST*>(control.PanelControl(kIdPresentMdd));
  // Runs the exchange in both directions, FALSE from members to controls and TRUE back, and
  // expects the binding to hold after each. FromHandlePermanent returns just an existing permanent
  // mapping and makes no temporary object, so equality means the window is attached to this very
  // member.
  for (BOOL save : {FALSE, TRUE}) {
    EXPECT_TRUE(control.UpdateData(save));
    EXPECT_EQ(CWnd::FromHandlePermanent(box), member);
  }
  const int checked = member->GetCheckState();
  SendMessage(box, BM_CLICK, 0, 0);
  // The check state is 0 or 1, so 1 - checked is the opposite state whichever one the box started
  // in.
  EXPECT_EQ(member->GetCheckState(), 1 - checked);
}

TEST(MovaniWindowPanel, EachPagePlacesItsControls) {
  struct Shown {
    UINT id;
    const char* rect;
  };
  // Rectangles are those for a panel laid out at x = 352: buttons and edits start 5 pixels further
  // in, at 357, while the labels start at 352 itself. Modes with an empty list must hide every
  // control in panel_ids. Modes 2 and 3 are left out because they don't hide what was there
  // before.
  struct Case {
    uint8_t mode;
    std::vector<Shown> shown;
  } cases[] = {
      {0, {}},
      {1,
       {{kIdSpeakerLabel, "352,80,427,98"},
        {kIdSpeakerSlider, "424,80,514,98"},
        {kIdMicrophoneLabel, "352,126,427,144"},
        {kIdMicrophoneSlider, "424,126,514,144"},
        {kIdMuteButton, "355,172,514,190"}}},
      {4, {}},
      {5,
       {{kIdSnapshotButton, "357,80,422,109"},
        {kIdSnapDirEdit, "357,144,497,173"},
        {kIdSnapDirBrowse, "502,144,567,173"}}},
      {6,
       {{kIdRecordButton, "357,80,422,109"},
        {kIdRecordDirEdit, "357,144,497,173"},
        {kIdRecordDirBrowse, "502,144,567,173"}}},
      {7, {}},
  };
  // The controls whose visibility is checked on every page of the table. The "Present MDD" box is
  // in no page's list, so it must be hidden on all of them.
  const UINT panel_ids[] = {kIdSpeakerLabel,     kIdSpeakerSlider,   kIdMicrophoneLabel,
                            kIdMicrophoneSlider, kIdMuteButton,      kIdSnapshotButton,
                            kIdSnapDirEdit,      kIdSnapDirBrowse,   kIdRecordButton,
                            kIdRecordDirEdit,    kIdRecordDirBrowse, kIdPresentMdd};
  RegistrySandbox sandbox;
  ControlPage page;
  ASSERT_TRUE(page.Open(600, 300));
  for (const Case& c : cases) {
    SCOPED_TRACE("view mode " + std::to_string(c.mode));
    // Start from the volume page, so that hiding shows.
    page.control().view().viewMode = kViewModeVolume;
    // The layout runs twice per row, as setting viewMode alone moves nothing. The first call puts
    // the volume controls up, and the second has to take them down unless the row is the volume
    // page itself.
    page.control().LayOutPanel(352);
    page.control().view().viewMode = c.mode;
    page.control().LayOutPanel(352);
    for (UINT id : panel_ids) {
      const Shown* expected = nullptr;
      for (const Shown& shown : c.shown) {
        if (shown.id == id) expected = &shown;
      }
      EXPECT_EQ(page.Visible(id), expected != nullptr) << id;
      if (expected != nullptr) {
        // Places are compared just for controls the page shows; where a hidden one was left
        // doesn't matter.
        EXPECT_EQ(Text(page.Place(id)), expected->rect) << id;
      }
    }
  }
  // The sliders' value boxes sit 6 pixels below them, 14 high.
  page.control().view().viewMode = kViewModeVolume;
  page.control().LayOutPanel(352);
  struct Box {
    UINT slider;
    // 98 and 144 are the bottom edges of the two sliders in the table above.
    int top;
  } boxes[] = {{kIdSpeakerSlider, 98 + 6}, {kIdMicrophoneSlider, 144 + 6}};
  for (const Box& expected : boxes) {
    auto* slider = static_cast<CBitSlider*>(page.control().PanelControl(expected.slider));
    HWND value_box = slider->valueBox().m_hWnd;
    ASSERT_NE(value_box, nullptr);
    EXPECT_EQ(GetDlgCtrlID(value_box), 65535);
    EXPECT_TRUE(IsWindowVisible(value_box));
    RECT box{};
    GetWindowRect(value_box, &box);
    MapWindowPoints(nullptr, page.control().m_hWnd, reinterpret_cast<POINT*>(&box), 2);
    EXPECT_EQ(box.top, expected.top);
    EXPECT_EQ(box.bottom - box.top, 14);
  }
  // Page 3 (motion windows) leaves the volume page's controls as they are.
  page.control().view().viewMode = kViewModeMotion;
  // The volume page was laid out just before, so a slider still visible after this call shows that
  // the motion page hid nothing.
  page.control().LayOutPanel(352);
  EXPECT_TRUE(page.Visible(kIdSpeakerSlider));
}

// The composed page: title bar, marker and title by the language tag, and the page's control
// texts (the Record button's by the recording flag).
TEST(MovaniWindowPages, TitlesAndControlTextsFollowTheLanguageAndTheRecording) {
  // The SC row expects English texts, while German, Korea, Japanese and Persian have their own.
  // The Persian title carries 30 leading spaces, which are part of the drawn string and have to
  // match as well.
  struct Case {
    const char* language;
    uint8_t mode;
    uint8_t recording;
    std::string title;
    std::vector<std::pair<UINT, std::string>> texts;
  } cases[] = {
      {"English",
       kViewModeVolume,
       0,
       "Volume",
       {{kIdSpeakerLabel, "Speaker"}, {kIdMicrophoneLabel, "Microphone"}, {kIdMuteButton, "Mute"}}},
      {"SC",
       kViewModeSnapshot,
       0,
       "Snapshot",
       {{kIdSnapshotButton, "Snapshot"}, {kIdSnapDirBrowse, "Browse"}}},
      {"English",
       kViewModeRecord,
       1,
       "Record",
       {{kIdRecordButton, "Stop Rec"}, {kIdRecordDirBrowse, "Browse"}}},
      {"English", kViewModeRecord, 0, "Record", {{kIdRecordButton, "Record"}}},
      {"German",
       kViewModeRecord,
       1,
       "Aufnahme",
       {{kIdRecordButton, "Aufnahme stoppen"}, {kIdRecordDirBrowse, "Browser"}}},
      {"Korea", kViewModeRecord, 0, "녹화", {{kIdRecordButton, "녹화시작"}}},
      {"Japanese", kViewModeDigitalZoom, 0, "デジタルズーム", {}},
      {"Persian", kViewModeVolume, 0, std::string(30, ' ') + "صدا", {{kIdSpeakerLabel, "بلندگو"}}},
  };
  RegistrySandbox sandbox;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.language) + " page " + std::to_string(c.mode));
    ControlPage page;
    // The language goes in as a page parameter before the window exists.
    page.Load("Language", c.language);
    ASSERT_TRUE(page.Open(352, 288));
    page.control().view().viewMode = c.mode;
    page.control().LayOutPanel(352);
    // Set after the layout, so a caption such as "Stop Rec" has to come from what runs later, not
    // from LayOutPanel.
    page.control().view().recordingOpen = c.recording;
    Pump();
    // The pump above has used up pending paints. Clearing the journal here leaves it with the
    // drawing of the one redraw that follows.
    platform::ClearDrawingJournal();
    platform::SetDrawingJournal(true);
    // RDW_UPDATENOW paints before the call returns, so the journal can be switched off on the next
    // line.
    page.control().RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    platform::SetDrawingJournal(false);

    bool title = false, bar = false, marker = false, navigator = false;
    for (const platform::JournalEntry& entry : platform::DrawingJournal()) {
      if (entry.kind == platform::JournalKind::kText && entry.text == c.title) {
        title = entry.position.x == 352 + 15 && entry.position.y == 50;
      } else if (entry.kind == platform::JournalKind::kFill) {
        bar |= Text(entry.rect) == "357,50,517,70" && entry.color == kTitleBarColor;
        marker |= Text(entry.rect) == "360,53,363,67" && entry.color == kOverlayTextColor;
      } else if (entry.kind == platform::JournalKind::kBlit) {
        navigator |= Text(entry.destination) == "357,80,517,200";
      }
    }
    platform::ClearDrawingJournal();
    EXPECT_TRUE(title);
    EXPECT_TRUE(bar);
    EXPECT_TRUE(marker);
    // Checked in both directions: the 160 by 120 blit at 357,80 must appear on the digital zoom
    // page and must be absent on the others.
    EXPECT_EQ(navigator, c.mode == kViewModeDigitalZoom);
    for (const auto& [id, text] : c.texts) {
      std::string shown;
      page.control().PanelControl(id)->GetWindowText(shown);
      EXPECT_EQ(shown, text) << id;
    }
    const bool right_aligned =
        (page.control().PanelControl(kIdSpeakerLabel)->GetStyle() & ES_RIGHT) != 0;
    // The speaker label's style is read on every page, including those that hide it, so alignment
    // has to depend on the language and not on the page shown.
    EXPECT_EQ(right_aligned, std::string(c.language) == "Persian");
  }
}

// Levels and folders at window creation, from the user's registry key.
class MovaniWindowSettings : public ::testing::Test {
 protected:
  // Moves the profile folder into the sandbox directory and gives it a Desktop folder. The two
  // other variables are removed so that a value from the machine running the test can't redirect
  // the lookup.
  void SetUp() override {
    home_ = sandbox_.directory() + "/home";
    std::filesystem::create_directories(home_ + "/Desktop");
    // Copied into a string before setenv, because the pointer from getenv may no longer be good
    // once the environment changes.
    old_home_ = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
    setenv("HOME", home_.c_str(), 1);
    unsetenv("XDG_DESKTOP_DIR");
    unsetenv("USERPROFILE");
  }
  void TearDown() override { setenv("HOME", old_home_.c_str(), 1); }

  // Creates the settings key if it isn't there, so storing any value also makes the start count as
  // one with an existing key. The raw type and bytes are the caller's, which lets a test store a
  // value of the wrong type.
  void Store(const char* name, DWORD type, const void* data, DWORD size) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, kMovaniSettingsKey, 0, nullptr,
                             REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueEx(key, name, 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(key);
  }
  // Results aren't checked here: a value that can't be read comes back as the initial 0.
  DWORD StoredLevel(const char* name) {
    DWORD level = 0;
    DWORD size = sizeof level;
    HKEY key = nullptr;
    RegOpenKeyEx(HKEY_CURRENT_USER, kMovaniSettingsKey, 0, KEY_READ, &key);
    RegQueryValueEx(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&level), &size);
    RegCloseKey(key);
    return level;
  }
  std::string EditText(ControlPage& page, UINT id) {
    std::string text;
    page.control().PanelControl(id)->GetWindowText(text);
    return text;
  }

  RegistrySandbox sandbox_;
  std::string home_;
  std::string old_home_;
};

TEST_F(MovaniWindowSettings, LevelsOutsideZeroToHundredBecomeFifty) {
  // 0 and 100 are still accepted, and 150 and -1 are not. In the last row the four bytes of 0x3233
  // are the text "32" on a little-endian machine. A text that would read as a number in range
  // still gives 50.
  struct Case {
    const char* what;
    bool stored;
    DWORD type;
    DWORD value;
    int expected;
  } cases[] = {
      {"none stored", false, REG_DWORD, 0, 50},
      {"30", true, REG_DWORD, 30, 30},
      {"0", true, REG_DWORD, 0, 0},
      {"100", true, REG_DWORD, 100, 100},
      {"150", true, REG_DWORD, 150, 50},
      {"-1", true, REG_DWORD, static_cast<DWORD>(-1), 50},
      {"a text", true, REG_SZ, 0x3233, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A sandbox per row, because opening a page writes the levels back and the next row would find
    // them. It is declared before the page, so it outlives the page.
    RegistrySandbox fresh;
    if (c.stored) {
      Store("MIC", c.type, &c.value, sizeof c.value);
      Store("VOLUME", c.type, &c.value, sizeof c.value);
    }
    ControlPage page;
    ASSERT_TRUE(page.Open(352, 288));
    EXPECT_EQ(page.control().view().microphoneLevel.load(), c.expected);
    EXPECT_EQ(page.control().view().volume.load(), c.expected);
    auto* microphone = static_cast<CSliderCtrl*>(page.control().PanelControl(kIdMicrophoneSlider));
    auto* speaker = static_cast<CSliderCtrl*>(page.control().PanelControl(kIdSpeakerSlider));
    EXPECT_EQ(microphone->GetPos(), c.expected);
    EXPECT_EQ(speaker->GetPos(), c.expected);
    // Applied as if the slider had been released: the level used is written back.
    EXPECT_EQ(StoredLevel("MIC"), static_cast<DWORD>(c.expected));
    EXPECT_EQ(StoredLevel("VOLUME"), static_cast<DWORD>(c.expected));
  }
}

TEST_F(MovaniWindowSettings, FoldersAreKeptMadeOrReplacedByTheDesktop) {
  const std::string existing = sandbox_.directory() + "/snaps";
  std::filesystem::create_directories(existing);
  const std::string missing = sandbox_.directory() + "/records";
  // Two parent folders are absent here, while "records" above lacks just its last part. The last
  // part is created; a whole missing path isn't, and the desktop is used instead.
  const std::string unmakeable = sandbox_.directory() + "/no/such/parent";
  struct Case {
    std::string stored;
    std::string expected;
    bool made;
  } cases[] = {
      {existing, existing, false},
      {missing, missing, true},
      {unmakeable, home_ + "/Desktop", false},
      {"", home_ + "/Desktop", false},
  };
  // The working directory is noted so that the loop can show that checking a folder didn't change
  // it, for the whole process, as a side effect.
  char before[4096] = {};
  ASSERT_NE(getcwd(before, sizeof before), nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    RegistrySandbox fresh;
    // Both settings get the same path, so in the row that creates a folder one of the two finds it
    // already made.
    WriteSnapDirSetting(c.stored.c_str());
    WriteRecDirSetting(c.stored.c_str());
    ControlPage page;
    ASSERT_TRUE(page.Open(352, 288));
    EXPECT_EQ(GetText(&page.control(), "SnapDir"), c.expected);
    EXPECT_EQ(GetText(&page.control(), "RecordDir"), c.expected);
    EXPECT_EQ(EditText(page, kIdSnapDirEdit), c.expected);
    EXPECT_EQ(EditText(page, kIdRecordDirEdit), c.expected);
    if (c.made) {
      EXPECT_TRUE(std::filesystem::is_directory(c.stored));
    }
    char after[4096] = {};
    ASSERT_NE(getcwd(after, sizeof after), nullptr);
    EXPECT_STREQ(after, before);  // looked at, never entered
  }
}

// The folder start-up by the state of the user's key and the page's value.
TEST_F(MovaniWindowSettings, FolderStartUpByKeyAndPage) {
  const std::string page_folder = sandbox_.directory() + "/page";
  const std::string stored_folder = sandbox_.directory() + "/stored";
  std::filesystem::create_directories(page_folder);
  std::filesystem::create_directories(stored_folder);
  const DWORD number = 7;
  // How the user's key looks before the start: absent, holding a level but no folders, or holding
  // folders that are valid, of the wrong type or not absolute.
  enum class Key { kNone, kLevelsOnly, kFolder, kNumber, kRelative };
  // A new key and an old one fall back differently. With a new key the desktop is used and an
  // empty text is stored. With an existing key that lacks a usable folder, the profile folder is
  // used and written back, even when the page names a folder.
  struct Case {
    const char* what;
    Key key;
    std::string page;      // SnapDir and RecordDir on the page; "" none
    std::string expected;  // "~" the profile folder, "desktop" the desktop folder
    std::string stored;    // the registry's "SnapDir" afterwards
  } cases[] = {
      // The level reads create the key; it still counts as new, so the page's folder is used.
      {"first start with a page folder", Key::kNone, page_folder, page_folder, page_folder},
      {"first start without one", Key::kNone, "", "desktop", ""},
      {"a page folder that is not absolute", Key::kNone, "relative/dir", "desktop", ""},
      {"a later start", Key::kFolder, page_folder, stored_folder, stored_folder},
      {"an older key without the value", Key::kLevelsOnly, page_folder, "~", "~"},
      {"a number stored", Key::kNumber, "", "~", "~"},
      {"a relative path stored", Key::kRelative, "", "~", "~"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RegistrySandbox fresh;
    const DWORD level = 40;
    // One level is enough to make the key exist, which separates every other kind from kNone.
    if (c.key != Key::kNone) Store("VOLUME", REG_DWORD, &level, sizeof level);
    if (c.key == Key::kFolder) {
      WriteSnapDirSetting(stored_folder.c_str());
      WriteRecDirSetting(stored_folder.c_str());
    }
    if (c.key == Key::kNumber) Store("SnapDir", REG_DWORD, &number, sizeof number);
    // The size counts the terminator: "rel/dir" is 7 characters, 8 bytes.
    if (c.key == Key::kRelative) Store("SnapDir", REG_SZ, "rel/dir", 8);
    if (c.key == Key::kNumber) Store("RecDir", REG_DWORD, &number, sizeof number);
    if (c.key == Key::kRelative) Store("RecDir", REG_SZ, "rel/dir", 8);
    ControlPage page;
    // Load accepts a relative folder without an error; the expected desktop shows it is turned
    // down later, at creation.
    if (!c.page.empty()) {
      page.Load("SnapDir", c.page.c_str());
      page.Load("RecordDir", c.page.c_str());
    }
    ASSERT_TRUE(page.Open(352, 288));
    const std::string expected = c.expected == "~"         ? home_
                                 : c.expected == "desktop" ? home_ + "/Desktop"
                                                           : c.expected;
    EXPECT_EQ(GetText(&page.control(), "SnapDir"), expected);
    EXPECT_EQ(GetText(&page.control(), "RecordDir"), expected);
    // The property is called RecordDir but its registry value is RecDir. Both values must exist as
    // text afterwards, so the row that stored a number expects its type replaced and the row
    // without a folder expects an empty text.
    for (const char* name : {"SnapDir", "RecDir"}) {
      char value[260] = {};
      DWORD size = sizeof value;
      DWORD type = 0;
      HKEY key = nullptr;
      ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, kMovaniSettingsKey, 0, KEY_READ, &key),
                ERROR_SUCCESS);
      EXPECT_EQ(RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size),
                ERROR_SUCCESS);
      RegCloseKey(key);
      EXPECT_EQ(type, static_cast<DWORD>(REG_SZ)) << name;
      EXPECT_EQ(std::string(value), c.stored == "~" ? home_ : c.stored) << name;
    }
  }
}

// The Record button's caption while recording and after, by language tag; a folder set by
// script must be absolute, else the property and the registry keep their values.
TEST_F(MovaniWindowSettings, RecordCaptionsByLanguageAndFoldersFromScript) {
  const std::string folder = sandbox_.directory() + "/rec";
  std::filesystem::create_directories(folder);
  // An unknown language tag takes the English captions.
  struct Case {
    const char* language;
    const char* recording;
    const char* idle;
  } cases[] = {
      {"TC", "停止", "錄影"},
      {"Persian", "توقف ضبط كردن", "ضبط"},
      {"Spanish", "Parar de graba", "grabando"},
      {"Klingon", "Stop Rec", "Record"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    ControlPage page;
    page.Load("Language", c.language);
    ASSERT_TRUE(page.Open(352, 288));
    // Set with the window open, so the folder also reaches the registry, which the end of the test
    // reads.
    page.Set("RecordDir", folder.c_str());
    EXPECT_EQ(PutText(&page.control(), DispidOf(&page.control(), "RecordDir"), "rel/dir"),
              E_INVALIDARG);
    // This path is absolute but contains a line break, and is refused all the same.
    EXPECT_EQ(PutText(&page.control(), DispidOf(&page.control(), "SnapDir"), "/tmp/a\nb"),
              E_INVALIDARG);
    EXPECT_EQ(GetText(&page.control(), "RecordDir"), folder);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    // Called as a script would, with no arguments. The caption is read right after without a pump,
    // so it has to change within the call itself.
    ASSERT_EQ(page.control().Invoke(DispidOf(&page.control(), "StartRecord"), IID_NULL, 0,
                                    DISPATCH_METHOD, &none, nullptr, nullptr, nullptr),
              S_OK);
    std::string text;
    page.control().PanelControl(kIdRecordButton)->GetWindowText(text);
    EXPECT_EQ(text, c.recording);
    ASSERT_EQ(page.control().Invoke(DispidOf(&page.control(), "StopRecord"), IID_NULL, 0,
                                    DISPATCH_METHOD, &none, nullptr, nullptr, nullptr),
              S_OK);
    page.control().PanelControl(kIdRecordButton)->GetWindowText(text);
    EXPECT_EQ(text, c.idle);
    // No picture arrived: the piece is gone.
    EXPECT_TRUE(std::filesystem::is_empty(folder));
  }
  char stored[260] = {};
  DWORD size = sizeof stored;
  HKEY key = nullptr;
  // By now the pages are gone. The refused relative path must not have replaced the stored folder
  // in any round.
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, kMovaniSettingsKey, 0, KEY_READ, &key), ERROR_SUCCESS);
  RegQueryValueEx(key, "RecDir", nullptr, nullptr, reinterpret_cast<BYTE*>(stored), &size);
  RegCloseKey(key);
  EXPECT_EQ(std::string(stored), folder);
}

}  // namespace

namespace {

// The volume page driven by injected mouse input: thumbs dragged by press, move and release,
// the Mute button clicked.
class MovaniSoundPage : public testing::Test {
 protected:
  // The mixer layout is set before Open, because creation already applies the start-up level to
  // the mixer. A failed assertion here keeps the test body from running.
  void SetUp() override {
    platform::testing::SetMixerLayout(platform::testing::MixerLayout::kStandard);
    ASSERT_TRUE(page_.Open(600, 300));
    control().view().viewMode = kViewModeVolume;
    control().LayOutPanel(352);
    Pump();
    // Injected input is given in the coordinates of the top-level window, so Drag and Click map
    // their points to it.
    root_ = GetAncestor(control().m_hWnd, GA_ROOT);
  }
  // The layout outlives the page, and the slider test ends with no mixer at all; the next test
  // must find the standard one again.
  void TearDown() override {
    platform::testing::SetMixerLayout(platform::testing::MixerLayout::kStandard);
  }

  CMovaniCtrl& control() { return page_.control(); }

  // Presses the slider's thumb, moves it by `dx` and releases it.
  void Drag(UINT slider_id, int dx) {
    HWND slider = control().PanelControl(slider_id)->m_hWnd;
    RECT thumb{};
    // The thumb is asked for at each drag, since it stands wherever the last drag left it. The
    // answer is in the slider's own coordinates and is mapped to the page below.
    SendMessage(slider, TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&thumb));
    MapWindowPoints(slider, root_, reinterpret_cast<POINT*>(&thumb), 2);
    const POINT start{(thumb.left + thumb.right) / 2, (thumb.top + thumb.bottom) / 2};
    const POINT end{start.x + dx, start.y};
    ASSERT_TRUE(platform::InjectMouse(root_, WM_LBUTTONDOWN, start, MK_LBUTTON));
    // Pumped after every step, so that the slider has handled the press before the move arrives,
    // and the move before the release.
    Pump();
    ASSERT_TRUE(platform::InjectMouse(root_, WM_MOUSEMOVE, end, MK_LBUTTON));
    Pump();
    ASSERT_TRUE(platform::InjectMouse(root_, WM_LBUTTONUP, end));
    Pump();
  }

  void Click(UINT id) {
    RECT place = page_.Place(id);
    MapWindowPoints(control().m_hWnd, root_, reinterpret_cast<POINT*>(&place), 2);
    const POINT middle{(place.left + place.right) / 2, (place.top + place.bottom) / 2};
    // Press and release are queued together and handled in that order by the single pump.
    ASSERT_TRUE(platform::InjectMouse(root_, WM_LBUTTONDOWN, middle, MK_LBUTTON));
    ASSERT_TRUE(platform::InjectMouse(root_, WM_LBUTTONUP, middle));
    Pump();
  }

  DWORD DeviceVolume() {
    // A start value that no expectation uses, so a call that leaves it untouched can't pass for a
    // real volume.
    DWORD volume = 0x12345678;
    EXPECT_EQ(waveOutGetVolume(control().waveOutRing().device, &volume), MMSYSERR_NOERROR);
    return volume;
  }

  // Members are destroyed in reverse order, so the page and its control are gone before the
  // registry sandbox is.
  RegistrySandbox sandbox_;
  ControlPage page_;
  HWND root_ = nullptr;
};

// The speaker slider's release sets the ring's device on both channels; the microphone's sets
// the mixer's microphone volume and leaves the device alone.
TEST_F(MovaniSoundPage, SlidersSetTheSpeakerDeviceAndTheMixer) {
  ASSERT_EQ(control().waveOutRing().open, 1);
  // The low word is the left channel and the high word the right one. Level 50 gives 0x8000 in
  // each, which is the 32768 the mixer shows.
  EXPECT_EQ(DeviceVolume(), 0x80008000u) << "the start-up level 50";
  EXPECT_EQ(platform::testing::MixerControlValues(1), std::vector<DWORD>{32768});
  // The slider is 90 pixels wide, so 400 pixels either way takes the thumb to its end whatever the
  // start position: +400 gives level 100 and -400 gives 0.
  Drag(kIdSpeakerSlider, 400);
  EXPECT_EQ(control().view().volume.load(), 100);
  EXPECT_EQ(DeviceVolume(), 0xFFFFFFFFu);
  Drag(kIdMicrophoneSlider, -400);
  EXPECT_EQ(control().view().microphoneLevel.load(), 0);
  EXPECT_EQ(platform::testing::MixerControlValues(1), std::vector<DWORD>{0});
  EXPECT_EQ(DeviceVolume(), 0xFFFFFFFFu) << "the microphone level reached the speaker";
  Drag(kIdSpeakerSlider, -400);
  EXPECT_EQ(DeviceVolume(), 0u);

  // A recording destination without a microphone: only the first microphone line is set.
  platform::testing::SetMixerLayout(platform::testing::MixerLayout::kWaveInWithoutMicrophone);
  Drag(kIdMicrophoneSlider, 400);
  EXPECT_EQ(platform::testing::MixerControlValues(20), std::vector<DWORD>{0xFFFF});
  EXPECT_EQ(platform::testing::MixerControlValues(21), (std::vector<DWORD>{0xFFFF, 0xFFFF}));
  // After the drag up, controls 20 and 21 both read 0xFFFF. Taking the level down to 0 is what
  // shows that 20 follows the slider and 21 stays.
  Drag(kIdMicrophoneSlider, -400);
  EXPECT_EQ(platform::testing::MixerControlValues(20), std::vector<DWORD>{0});
  EXPECT_EQ(platform::testing::MixerControlValues(21), (std::vector<DWORD>{0xFFFF, 0xFFFF}));
  // No mixer: the level is stored, nothing else happens.
  platform::testing::SetMixerLayout(platform::testing::MixerLayout::kNone);
  Drag(kIdMicrophoneSlider, 400);
  EXPECT_EQ(control().view().microphoneLevel.load(), 100);
  EXPECT_EQ(DeviceVolume(), 0u);
}

// The button works as a toggle on the ring's muted flag: the first click sets it to 1 and the
// second returns it to 0.
TEST_F(MovaniSoundPage, MuteButtonSilencesTheRing) {
  EXPECT_EQ(control().waveOutRing().muted.load(), 0);
  Click(kIdMuteButton);
  EXPECT_EQ(control().waveOutRing().muted.load(), 1);
  Click(kIdMuteButton);
  EXPECT_EQ(control().waveOutRing().muted.load(), 0);
}

}  // namespace
