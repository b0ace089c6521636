/*
 * Drives a check box, an owner-drawn button, a slider, edits and a drop-down list as a user would,
 * and checks what they tell their parent. Most tests share a visible panel whose message map turns
 * notifications into short strings, so an expected list of strings fixes both their content and
 * their order. Injected mouse and key input waits in the thread's message queue, so a test has to
 * pump before it looks at a control or at the notes. The last test needs no panel: it composes
 * nested windows into one picture and reads single pixels.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/controls/afx_controls.h"
#include "platform/gdi/afx_gdi.h"
#include "platform/gdi/journal.h"
#include "platform/window/input.h"
#include "platform/window/message_queue.h"

namespace {

// The panel's message map tells its children apart by these ids, so a control must be created with
// the id its handlers are mapped to. The slider's 200 also appears as text in the expected notes.
constexpr UINT kCheckId = 100;
constexpr UINT kSliderId = 200;
constexpr UINT kEditId = 300;
constexpr UINT kListId = 400;

// PeekMessage returns at once when the queue is empty, so this ends instead of waiting.
// TranslateMessage has to stay: it makes the character messages out of key presses that the edit
// test types with.
void Pump() {
  MSG message{};
  while (PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessage(&message);
  }
}

// The parent records every notification its children send, in order.
class Panel : public CWnd {
 public:
  std::vector<std::string> notes;

 protected:
  void OnCheckClicked() { notes.push_back("clicked"); }
  void OnEditChanged() { notes.push_back("changed"); }
  void OnListChanged() { notes.push_back("selchange"); }
  void OnListDropped() { notes.push_back("dropdown"); }
  void OnListClosed() { notes.push_back("closeup"); }
  void OnSliderReleased(NMHDR* header, LRESULT*) {
    notes.push_back("released " + std::to_string(header->idFrom));
  }
  // The slider arrives as a CScrollBar pointer, but only its control id is asked for, which any
  // window has. Each note reads code, position, id: "scroll 5 50 200" is SB_THUMBTRACK at position
  // 50 from control 200.
  void OnHScroll(UINT code, UINT position, CScrollBar* bar) {
    notes.push_back("scroll " + std::to_string(code) + " " + std::to_string(position) + " " +
                    std::to_string(bar->GetDlgCtrlID()));
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(Panel, CWnd)
ON_BN_CLICKED(kCheckId, &Panel::OnCheckClicked)
ON_EN_CHANGE(kEditId, &Panel::OnEditChanged)
ON_CONTROL(CBN_SELCHANGE, kListId, &Panel::OnListChanged)
ON_CONTROL(CBN_DROPDOWN, kListId, &Panel::OnListDropped)
ON_CONTROL(CBN_CLOSEUP, kListId, &Panel::OnListClosed)
ON_NOTIFY(NM_RELEASEDCAPTURE, kSliderId, &Panel::OnSliderReleased)
ON_WM_HSCROLL()
END_MESSAGE_MAP()

class ControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here keeps the test body from running, so the tests can rely on the panel
    // having a window.
    ASSERT_TRUE(panel_.CreateEx(0, nullptr, "panel", WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr));
  }
  // The queue is emptied after each step, so the press has been handled before the pointer moves,
  // and the move before the release. Points are in the panel's coordinates; the control under them
  // gets the input. Different points make a drag, equal ones a plain click.
  void Click(POINT down, POINT up) {
    platform::InjectMouse(panel_.m_hWnd, WM_LBUTTONDOWN, down);
    Pump();
    platform::InjectMouse(panel_.m_hWnd, WM_MOUSEMOVE, up);
    Pump();
    platform::InjectMouse(panel_.m_hWnd, WM_LBUTTONUP, up);
    Pump();
  }
  // Controls are locals of the test bodies, so they are destroyed before this parent is.
  Panel panel_;
};

TEST_F(ControlsTest, CheckBoxClickTogglesItAndNotifiesTheParent) {
  CButton check;
  ASSERT_TRUE(check.Create("Mute", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, CRect(10, 10, 110, 30),
                           &panel_, kCheckId));
  struct Case {
    POINT down;
    POINT up;
    int check_after;
    // A running total, not the notes of this row alone: the rows share one check box and one
    // panel, so reordering them changes what each must expect.
    size_t notes_after;
  };
  // A press released outside the box is no click.
  constexpr Case kCases[] = {{{20, 20}, {21, 21}, BST_CHECKED, 1},
                             {{20, 20}, {20, 20}, BST_UNCHECKED, 2},
                             {{20, 20}, {200, 100}, BST_UNCHECKED, 2},
                             {{150, 100}, {20, 20}, BST_UNCHECKED, 2},
                             {{105, 25}, {105, 25}, BST_CHECKED, 3}};
  // Row by row: on, off, then a press inside released at (200, 100) and a press at (150, 100)
  // released inside, both without effect. The last click at (105, 25) is near the right end of the
  // 10 to 110 box, so the label's side counts as well.
  for (const Case& c : kCases) {
    Click(c.down, c.up);
    EXPECT_EQ(check.GetCheck(), c.check_after) << c.down.x << "," << c.down.y;
    EXPECT_EQ(panel_.notes.size(), c.notes_after);
  }
  for (const std::string& note : panel_.notes) EXPECT_EQ(note, "clicked");
  EXPECT_EQ(GetCapture(), nullptr);
  // Setting the state by message changes it without a notification.
  check.SetCheck(BST_UNCHECKED);
  EXPECT_EQ(check.GetCheck(), BST_UNCHECKED);
  EXPECT_EQ(panel_.notes.size(), 3u);
}

class OwnerDrawn : public CButton {
 public:
  std::vector<UINT> states;
  void DrawItem(LPDRAWITEMSTRUCT draw) override {
    // The other state bits are masked out, so the test compares only pressed against not pressed.
    states.push_back(draw->itemState & ODS_SELECTED);
  }
};

TEST_F(ControlsTest, OwnerDrawnButtonDrawsItselfThroughItsParent) {
  OwnerDrawn button;
  ASSERT_TRUE(
      button.Create("", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, CRect(0, 0, 40, 40), &panel_, 2002));
  Pump();
  // Exactly one drawing is expected from the first pump. The later checks look only at the last
  // state, so they don't depend on how many times a press or release redraws the button.
  ASSERT_EQ(button.states.size(), 1u);
  EXPECT_EQ(button.states.back(), 0u);
  platform::InjectMouse(panel_.m_hWnd, WM_LBUTTONDOWN, {5, 5});
  Pump();
  EXPECT_EQ(button.states.back(), static_cast<UINT>(ODS_SELECTED));
  platform::InjectMouse(panel_.m_hWnd, WM_LBUTTONUP, {5, 5});
  Pump();
  EXPECT_EQ(button.states.back(), 0u);
}

TEST_F(ControlsTest, SliderKeepsItsPositionInsideItsRange) {
  CSliderCtrl slider;
  ASSERT_TRUE(
      slider.Create(WS_CHILD | WS_VISIBLE | TBS_NOTICKS, CRect(0, 0, 90, 18), &panel_, kSliderId));
  struct Case {
    int minimum;
    int maximum;
    int set;
    int expected;
  };
  // Positions outside the range end at the nearer limit: 35 in 10..20 becomes 20, and 0 becomes
  // 10. The range is set before the position in each round, so the limits applied are those of the
  // same row.
  constexpr Case kCases[] = {{0, 100, 35, 35}, {0, 100, 150, 100}, {0, 100, -5, 0},
                             {10, 20, 35, 20}, {10, 20, 0, 10},    {-50, 50, -20, -20}};
  for (const Case& c : kCases) {
    slider.SetRange(c.minimum, c.maximum, TRUE);
    slider.SetPos(c.set);
    EXPECT_EQ(slider.GetPos(), c.expected) << c.minimum << ".." << c.maximum << " set " << c.set;
    EXPECT_EQ(slider.GetRangeMin(), c.minimum);
    EXPECT_EQ(slider.GetRangeMax(), c.maximum);
  }
  EXPECT_TRUE(panel_.notes.empty());  // positions set by the program are not reported
  // Shown, hidden and moved like any window.
  slider.ShowWindow(SW_HIDE);
  EXPECT_FALSE(slider.IsWindowVisible());
  slider.MoveWindow(72, 80, 90, 18);
  slider.ShowWindow(SW_SHOW);
  EXPECT_TRUE(slider.IsWindowVisible());
  CRect rect;
  slider.GetWindowRect(&rect);
  // Right and bottom are 72 + 90 = 162 and 80 + 18 = 98. The screen rectangle equals the one given
  // to MoveWindow because the panel's client area starts at the screen's origin.
  EXPECT_EQ(rect, CRect(72, 80, 162, 98));
}

TEST_F(ControlsTest, DraggingTheSliderThumbReportsTrackingThenReleasesCapture) {
  CSliderCtrl slider;
  ASSERT_TRUE(
      slider.Create(WS_CHILD | WS_VISIBLE | TBS_NOTICKS, CRect(0, 0, 100, 20), &panel_, kSliderId));
  slider.SetRange(0, 100);
  slider.SetPos(0);
  CRect thumb;
  slider.GetThumbRect(&thumb);
  CRect channel;
  slider.GetChannelRect(&channel);
  // Grabbing the thumb at its centre lets the pointer's end point stand for the thumb's centre, so
  // the middle of the channel means the middle of the range.
  const int grab_x = thumb.left + thumb.Width() / 2;
  // Drag the thumb's centre to the middle of the channel: position 50.
  Click({grab_x, 10}, {channel.left + channel.Width() / 2, 10});
  EXPECT_EQ(slider.GetPos(), 50);
  // Order matters here: tracking (5) during the move, the final thumb position (4) on release,
  // then the end of scrolling (8), and the released capture last. The end message carries 0, not
  // the slider's position.
  const std::vector<std::string> expected = {"scroll 5 50 200", "scroll 4 50 200", "scroll 8 0 200",
                                             "released 200"};
  EXPECT_EQ(panel_.notes, expected);
  // A click beside the thumb pages towards the click.
  panel_.notes.clear();
  Click({channel.right - 2, 10}, {channel.right - 2, 10});
  // One page is 20 here, so the slider goes from 50 to 70 and not to the clicked end. The paging
  // note carries position 0, so a parent has to ask the slider where it is.
  EXPECT_EQ(slider.GetPos(), 70);
  const std::vector<std::string> paged = {"scroll 3 0 200", "scroll 8 0 200", "released 200"};
  EXPECT_EQ(panel_.notes, paged);
}

TEST_F(ControlsTest, EditTakesTypedTextUnlessReadOnly) {
  CEdit edit;
  ASSERT_TRUE(edit.Create(WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, CRect(0, 0, 140, 29),
                          &panel_, kEditId));
  // Injected keys name no window, so the edit needs the focus to receive them.
  edit.SetFocus();
  // Without shift the letters come out in lower case. The text goes "a", "ab", "a", "ac": four
  // changes from eight key messages, since the releases change nothing.
  for (UINT key : {UINT{'A'}, UINT{'B'}, VK_BACK, UINT{'C'}}) {
    platform::InjectKey(WM_KEYDOWN, key);
    platform::InjectKey(WM_KEYUP, key);
  }
  Pump();
  std::string text;
  edit.GetWindowText(text);
  EXPECT_EQ(text, "ac");
  EXPECT_EQ(panel_.notes, std::vector<std::string>(4, "changed"));  // one per edit, backspace too
  edit.SetReadOnly(TRUE);
  platform::InjectKey(WM_KEYDOWN, 'D');
  Pump();
  edit.GetWindowText(text);
  EXPECT_EQ(text, "ac");
  // The program can still set the text of a read-only edit.
  edit.SetWindowText("/home/user/snapshots");
  edit.GetWindowText(text);
  EXPECT_EQ(text, "/home/user/snapshots");
}

TEST_F(ControlsTest, RightAlignedEditDrawsItsTextAgainstTheRightEdge) {
  CEdit left;
  CEdit right;
  ASSERT_TRUE(left.Create(WS_CHILD | WS_VISIBLE | ES_MULTILINE, CRect(0, 0, 100, 18), &panel_, 1));
  ASSERT_TRUE(right.Create(WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_RIGHT, CRect(0, 30, 100, 48),
                           &panel_, 2));
  left.SetWindowText("Speaker");
  right.SetWindowText("Speaker");
  // Recording starts before the pump because the edits draw their text while it runs, and clearing
  // drops entries left from earlier drawing.
  platform::SetDrawingJournal(true);
  platform::ClearDrawingJournal();
  Pump();
  platform::SetDrawingJournal(false);
  // The -1 stays if an edit never drew its text, and then both checks below fail.
  int left_x = -1;
  int right_x = -1;
  for (const auto& entry : platform::DrawingJournal()) {
    if (entry.kind != platform::JournalKind::kText || entry.text != "Speaker") continue;
    (entry.window == left.m_hWnd ? left_x : right_x) = entry.position.x;
  }
  EXPECT_EQ(left_x, 1);
  EXPECT_GT(right_x, 40);  // "Speaker" is narrower than 60 pixels in the default font
}

// A drop-down list: the program's selection is silent; keys, the wheel and the dropped list
// choose as the user does and tell the parent.
TEST_F(ControlsTest, DropDownListChoosesByKeysAndByItsDroppedList) {
  CComboBox list;
  ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST | WS_VSCROLL,
                          CRect(10, 10, 160, 130), &panel_, kListId));
  CRect box;
  list.GetWindowRect(&box);
  EXPECT_LT(box.Height(), 40);  // one line of text high; the 120 pixels are the list's reach
  for (const char* name : {"Microphone", "Line in", "Headset"}) list.AddString(name);
  EXPECT_EQ(list.GetCount(), 3);
  EXPECT_EQ(list.GetCurSel(), CB_ERR);
  EXPECT_EQ(list.SetCurSel(7), CB_ERR);
  EXPECT_EQ(list.SetCurSel(0), 0);
  std::string text;
  list.GetWindowText(text);
  EXPECT_EQ(text, "Microphone");
  CString item;
  // The return value is the length of the text, and "Line in" has 7 characters. Index 3 is one
  // past the last item and gives CB_ERR.
  EXPECT_EQ(list.GetLBText(1, item), 7);
  EXPECT_EQ(std::string(item), "Line in");
  EXPECT_EQ(list.GetLBText(3, item), CB_ERR);
  EXPECT_TRUE(panel_.notes.empty());

  struct KeyCase {
    UINT key;
    int selection;
    bool told;
  };
  // Each row starts from the selection the row before left, the first from 0. Down on the last
  // item and Up on the first leave the selection alone, and the parent is then told nothing.
  constexpr KeyCase kKeys[] = {{VK_DOWN, 1, true}, {VK_END, 2, true},  {VK_DOWN, 2, false},
                               {VK_UP, 1, true},   {VK_HOME, 0, true}, {VK_UP, 0, false}};
  list.SetFocus();
  for (const KeyCase& c : kKeys) {
    panel_.notes.clear();
    platform::InjectKey(WM_KEYDOWN, c.key);
    Pump();
    EXPECT_EQ(list.GetCurSel(), c.selection) << c.key;
    EXPECT_EQ(panel_.notes, std::vector<std::string>(c.told ? 1 : 0, "selchange")) << c.key;
  }

  // A click drops the list below the box; a click on its third row chooses and closes it.
  panel_.notes.clear();
  Click({20, 15}, {20, 15});
  ASSERT_TRUE(list.GetDroppedState());
  HWND dropped = nullptr;
  // The dropped list is a window of its own, so it is looked up among the thread's windows by
  // class name, and hidden ones are passed over.
  for (HWND window : WindowsOfThread(GetCurrentThreadId())) {
    char class_name[32] = {};
    GetClassName(window, class_name, sizeof(class_name));
    if (std::string_view(class_name) == WC_COMBOLBOX && IsWindowVisible(window)) dropped = window;
  }
  ASSERT_NE(dropped, nullptr);
  CRect below;
  GetWindowRect(dropped, &below);
  EXPECT_TRUE(below.TopLeft() == CPoint(box.left, box.bottom));
  CRect rows;
  GetClientRect(dropped, &rows);
  EXPECT_GE(rows.Height(), 3 * 8);  // all three fit in the reach
  // The client height less one pixel at the top and bottom, shared by three rows. With a height of
  // 50 a row is 16, and the click below lands at 1 + 32 + 8 = 41, in the middle of the third row.
  const int row = (rows.Height() - 2) / 3;
  platform::InjectMouse(dropped, WM_LBUTTONDOWN, POINT{10, 1 + 2 * row + row / 2});
  Pump();
  EXPECT_FALSE(list.GetDroppedState());
  EXPECT_EQ(list.GetCurSel(), 2);
  // The press alone chooses, with no release sent. The parent hears of the new selection before it
  // hears that the list closed.
  const std::vector<std::string> chosen = {"dropdown", "selchange", "closeup"};
  EXPECT_EQ(panel_.notes, chosen);

  // Escape closes a dropped list and keeps the selection; F4 drops it.
  platform::InjectKey(WM_KEYDOWN, VK_F4);
  Pump();
  EXPECT_TRUE(list.GetDroppedState());
  platform::InjectKey(WM_KEYDOWN, VK_ESCAPE);
  Pump();
  EXPECT_FALSE(list.GetDroppedState());
  EXPECT_EQ(list.GetCurSel(), 2);
  list.ResetContent();
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_EQ(list.GetCurSel(), CB_ERR);
}

// A window that paints itself black, with a push button on it, as the container sees it.
class BlackWindow : public CWnd {
 protected:
  void OnPaint() {
    // CPaintDC begins and ends the paint, which marks the window as painted. Without it WM_PAINT
    // would keep coming and Pump would not finish.
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    dc.FillSolidRect(&client, RGB(0, 0, 0));
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(BlackWindow, CWnd)
ON_WM_PAINT()
END_MESSAGE_MAP()

TEST(ControlsComposition, PaintedWindowsAndControlsMakeUpTheComposedPicture) {
  CWnd frame;
  ASSERT_TRUE(frame.CreateEx(0, nullptr, "frame", WS_VISIBLE, 0, 0, 120, 80, nullptr, nullptr));
  BlackWindow control;
  ASSERT_TRUE(
      control.Create(nullptr, "", WS_CHILD | WS_VISIBLE, CRect(10, 10, 110, 70), &frame, 1));
  CButton button;
  ASSERT_TRUE(
      button.Create("Record", WS_CHILD | WS_VISIBLE, CRect(50, 20, 95, 40), &control, 2034));
  Pump();
  std::vector<uint32_t> pixels;
  int width = 0;
  int height = 0;
  ASSERT_TRUE(platform::ComposeWindow(frame.m_hWnd, &pixels, &width, &height));
  // Pixels lie row by row, width to a row. The lambda captures by reference, so it also reads the
  // second picture after the vector is filled again.
  const auto at = [&](int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; };
  EXPECT_EQ(at(15, 15), 0u);                           // the control's own painting
  EXPECT_EQ(at(10 + 50 + 2, 10 + 20 + 2), 0xECE9D8u);  // the button face, inside its edges
  // Moving the button away uncovers the control's painting.
  button.MoveWindow(0, 0, 0, 0);
  Pump();
  ASSERT_TRUE(platform::ComposeWindow(frame.m_hWnd, &pixels, &width, &height));
  EXPECT_EQ(at(10 + 50 + 2, 10 + 20 + 2), 0u);
}

}  // namespace
