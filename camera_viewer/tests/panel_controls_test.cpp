// The side panel's skinned controls in process: skin bitmaps and the bitmap window, the
// bitmap slider with its thumb, value box and tooltip, and the caption button's drawing,
// check box and colours.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "camera_viewer/movani_ctrl.h"
#include "camera_viewer/movani_window_layout.h"
#include "camera_viewer/panel_controls.h"
#include "camera_viewer/skin_bitmap.h"
#include "camera_viewer/storage_settings.h"
#include "camera_viewer/tests/control_page.h"
#include "platform/controls/tooltip.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/journal.h"
#include "platform/gdi/resources.h"
#include "platform/registry/registry.h"
#include "platform/tests/registry_sandbox.h"
#include "platform/window/clock.h"
#include "platform/window/input.h"
#include "platform/window/menu.h"
#include "platform/window/message_queue.h"

namespace {

using lumivo_test::MenuPage;

// Every message through its windows' objects first, as the container's loop does.
void Pump() {
  // Drains the queue without blocking: PeekMessage returns FALSE once it is empty, so a test can
  // call this after each injected input and then look at the result.
  MSG message{};
  while (PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) {
    // A message consumed during pre-translation must not be dispatched as well, or its window
    // would handle it twice. A null stop window lets the walk run through the whole parent chain.
    if (CWnd::WalkPreTranslateTree(nullptr, &message)) continue;
    TranslateMessage(&message);
    DispatchMessage(&message);
  }
}

// Strips of solid frames: red, green, blue in that order.
// clang-format off
constexpr uint8_t kStrip24x16[] = {  // three 8 x 16 frames side by side
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44,
    0x52, 0x00, 0x00, 0x00, 0x18, 0x00, 0x00, 0x00, 0x10, 0x08, 0x02, 0x00, 0x00, 0x00, 0x83,
    0x46, 0x28, 0xc2, 0x00, 0x00, 0x00, 0x1c, 0x49, 0x44, 0x41, 0x54, 0x78, 0xda, 0x63, 0xf8,
    0xcf, 0xc0, 0x80, 0x15, 0x31, 0x90, 0x2a, 0x31, 0x6a, 0xd0, 0xa8, 0x41, 0xa3, 0x06, 0x8d,
    0x1a, 0x44, 0x99, 0x41, 0x00, 0xcb, 0xa8, 0x7e, 0x90, 0x83, 0x4d, 0xc2, 0xc3, 0x00, 0x00,
    0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82,
};
// Rows 0 to 7 are red, 8 to 15 green and 16 to 23 blue. The icon test and the state image test
// also use this picture whole, where a sample taken between rows 8 and 15 must be green.
constexpr uint8_t kStack16x24[] = {  // three 16 x 8 frames stacked
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44,
    0x52, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x18, 0x08, 0x02, 0x00, 0x00, 0x00, 0x7c,
    0xc2, 0xea, 0x5b, 0x00, 0x00, 0x00, 0x1c, 0x49, 0x44, 0x41, 0x54, 0x78, 0xda, 0x63, 0xf8,
    0xcf, 0xc0, 0x40, 0x12, 0x62, 0x18, 0xd5, 0x40, 0x13, 0x0d, 0xa3, 0xc1, 0x34, 0x1a, 0x11,
    0xa3, 0x1a, 0xe0, 0x08, 0x00, 0xc6, 0x0a, 0x7e, 0x90, 0x9f, 0x79, 0xee, 0xd3, 0x00, 0x00,
    0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82,
};
constexpr uint8_t kOne8x16[] = {  // one red frame
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44,
    0x52, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x10, 0x08, 0x02, 0x00, 0x00, 0x00, 0xa4,
    0xe8, 0xa9, 0x2a, 0x00, 0x00, 0x00, 0x13, 0x49, 0x44, 0x41, 0x54, 0x78, 0xda, 0x63, 0xf8,
    0xcf, 0xc0, 0x80, 0x15, 0x31, 0x8c, 0x4a, 0x0c, 0x84, 0x04, 0x00, 0x22, 0xec, 0x7f, 0x81,
    0x53, 0xcd, 0x6e, 0x96, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60,
    0x82,
};
constexpr uint8_t kTwo16x16[] = {  // red and green, 8 x 16 each
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44,
    0x52, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x10, 0x08, 0x02, 0x00, 0x00, 0x00, 0x90,
    0x91, 0x68, 0x36, 0x00, 0x00, 0x00, 0x19, 0x49, 0x44, 0x41, 0x54, 0x78, 0xda, 0x63, 0xf8,
    0xcf, 0xc0, 0x80, 0x15, 0x31, 0xfc, 0x27, 0x11, 0x8d, 0x6a, 0x18, 0xd5, 0x30, 0xf4, 0x35,
    0x00, 0x00, 0x11, 0x79, 0xff, 0x01, 0xd9, 0x91, 0x1a, 0x61, 0x00, 0x00, 0x00, 0x00, 0x49,
    0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82,
};
// clang-format on
static_assert(sizeof(kStrip24x16) == 85 && sizeof(kStack16x24) == 85);
static_assert(sizeof(kOne8x16) == 76 && sizeof(kTwo16x16) == 82);

// Indexed by frame number, so the order has to match the order of the frames in the strips. The
// two-frame and one-frame pictures use the first entries.
constexpr COLORREF kFrameColors[3] = {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255)};

// kMissingId is left out of SkinModule on purpose, so that loading it finds no bitmap.
enum : uint16_t { kStripId = 1, kStackId = 2, kOneId = 3, kTwoId = 4, kMissingId = 99 };
// The same pictures as icons: 8 x 16 all red, and 16 x 24 with a green middle.
enum : uint16_t { kRedIconId = 10, kGreenMiddleIconId = 11 };

// The function-local static registers the pictures on the first call, and later calls return the
// same handle. Tests still have to put the module in scope with ScopedResourceModule before they
// load by id.
HINSTANCE SkinModule() {
  static HINSTANCE module = [] {
    HINSTANCE made = platform::RegisterResourceModule("panel_controls_test");
    using platform::ResourceType;
    platform::RegisterResource(made, ResourceType::kBitmap, kStripId, kStrip24x16);
    platform::RegisterResource(made, ResourceType::kBitmap, kStackId, kStack16x24);
    platform::RegisterResource(made, ResourceType::kBitmap, kOneId, kOne8x16);
    platform::RegisterResource(made, ResourceType::kBitmap, kTwoId, kTwo16x16);
    platform::RegisterResource(made, ResourceType::kIcon, kRedIconId, kOne8x16);
    platform::RegisterResource(made, ResourceType::kIcon, kGreenMiddleIconId, kStack16x24);
    return made;
  }();
  return module;
}

// A memory surface filled white, for drawing checks.
class Surface {
 public:
  // A new memory DC holds a one-pixel monochrome bitmap, so the 32-bit bitmap must be selected
  // before anything is painted. The white fill lets a test tell untouched pixels from drawn ones.
  Surface(int width, int height) {
    dc_ = CreateCompatibleDC(nullptr);
    bitmap_ = CreateBitmap(width, height, 1, 32, nullptr);
    previous_ = SelectObject(dc_, bitmap_);
    PatBlt(dc_, 0, 0, width, height, WHITENESS);
  }
  // A bitmap cannot be deleted while it is selected into a DC, so the original one goes back
  // first, then the bitmap and the DC are released.
  ~Surface() {
    SelectObject(dc_, previous_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  HDC dc() const { return dc_; }
  // GetPixel gives CLR_INVALID for a point outside the bitmap, so a surface must be large enough
  // for the points a test reads.
  COLORREF At(int x, int y) const { return GetPixel(dc_, x, y); }

 private:
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ previous_ = nullptr;
};

// A frame size of 0 stands for the bitmap's full extent in that direction. The 24 x 16 strip cut
// at width 8 gives 24 / 8 = 3 frames side by side, and the 16 x 24 stack cut at height 8 gives 3
// frames one above the other. With both sizes 0 the whole picture is one frame, reported as
// vertical.
TEST(SkinBitmap, FrameLayoutAndEachFrameDrawn) {
  const platform::ScopedResourceModule resources(SkinModule());
  const struct {
    uint16_t id;
    int frame_width;
    int frame_height;
    UINT count;
    int width;
    int height;
    BOOL vertical;
  } kCases[] = {
      {kStripId, 8, 0, 3, 8, 16, FALSE},  {kStackId, 0, 8, 3, 16, 8, TRUE},
      {kOneId, 0, 0, 1, 8, 16, TRUE},     {kTwoId, 8, 0, 2, 8, 16, FALSE},
      {kMissingId, 0, 0, 0, 0, 0, FALSE},  // no bitmap, frame size 0: no frames
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.id);
    CSkinBitmap skin(c.id, c.frame_width, c.frame_height);
    EXPECT_EQ(skin.frameCount(), c.count);
    EXPECT_EQ(skin.frameWidth(), c.width);
    EXPECT_EQ(skin.frameHeight(), c.height);
    EXPECT_EQ(skin.verticalStrip(), c.vertical);
    for (UINT index = 0; index < c.count; ++index) {
      Surface surface(32, 32);
      EXPECT_TRUE(skin.DrawFrame(surface.dc(), index));
      // The first and last pixel of the frame must have its colour and the pixel diagonally past
      // it must stay white. Together they catch a wrong source offset and a copy of more than one
      // frame.
      EXPECT_EQ(surface.At(0, 0), kFrameColors[index]) << index;
      EXPECT_EQ(surface.At(c.width - 1, c.height - 1), kFrameColors[index]) << index;
      EXPECT_EQ(surface.At(c.width, c.height), RGB(255, 255, 255)) << index;
    }
    // One past the last frame draws nothing.
    Surface surface(32, 32);
    // The count is itself the first invalid index. For the missing bitmap it is 0, so this also
    // checks that frame 0 is refused when there is no picture.
    EXPECT_FALSE(skin.DrawFrame(surface.dc(), c.count));
    EXPECT_EQ(surface.At(0, 0), RGB(255, 255, 255));
    EXPECT_FALSE(skin.DrawFrame(nullptr, 0));
  }
}

// A parent that records what reaches it.
class RecordingParent : public CWnd {
 public:
  struct Seen {
    UINT message;
    WPARAM wparam;
    LPARAM lparam;
  };
  // The borderless popup sits at the screen origin, so its client coordinates equal screen
  // coordinates and the tests can inject points without converting them.
  RecordingParent() {
    CreateEx(0, nullptr, "", WS_POPUP | WS_VISIBLE, 0, 0, 200, 100, nullptr, nullptr);
  }
  // Destroying the window here, while this object is still complete, lets the last messages reach
  // the override below. A control declared after the parent in a test is destructed before it.
  ~RecordingParent() override { DestroyWindow(); }
  // Recording happens before the default handling, and the message is still passed on, so the
  // parent behaves like an ordinary window. Other messages are left out so that a test can rely on
  // the position and number of entries.
  LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override {
    if (message == WM_COMMAND || message == WM_LBUTTONDOWN || message == WM_MOUSEMOVE ||
        message == WM_LBUTTONUP) {
      seen.push_back({message, wparam, lparam});
    }
    return CWnd::WindowProc(message, wparam, lparam);
  }
  std::vector<Seen> seen;
};

// Asks the window to erase itself into a private DC, passed in wparam as WM_ERASEBKGND defines it,
// and samples a pixel inside the frame. The answer comes at once, with no paint cycle and no
// dependence on what is on the screen.
COLORREF FrameShown(CBitWnd& window) {
  Surface surface(32, 32);
  window.SendMessage(WM_ERASEBKGND, reinterpret_cast<WPARAM>(surface.dc()));
  return surface.At(1, 1);
}

// Three frames serve as normal, hovered and pressed. With fewer frames a state without its own
// picture falls back to frame 0: the two-frame bitmap shows 0 while pressed and returns to 1 on
// release, and the single frame stays throughout.
TEST(BitWnd, FrameFollowsHoverPressReleaseLeave) {
  const platform::ScopedResourceModule resources(SkinModule());
  // With the clock under manual control the hover timer runs out when the test advances it, not at
  // a moment that depends on the machine's speed.
  platform::SetManualClock(true);
  const struct {
    uint16_t id;
    int hover, press, release, leave;  // frame index after each step
  } kCases[] = {{kStripId, 1, 2, 1, 0}, {kTwoId, 1, 0, 1, 0}, {kOneId, 0, 0, 0, 0}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.id);
    RecordingParent parent;
    CBitWnd thumb;
    ASSERT_TRUE(thumb.Create(WS_CHILD | WS_VISIBLE, &parent, 77));
    thumb.SetBitmap(c.id, 8, 0);
    Pump();
    EXPECT_EQ(FrameShown(thumb), kFrameColors[0]);
    // Hover: a move over the window, then the hover time on the platform clock.
    platform::InjectMouse(parent.m_hWnd, WM_MOUSEMOVE, POINT{3, 4});
    Pump();
    platform::AdvanceClock(USER_TIMER_MINIMUM);  // the shortest timer the platform runs
    Pump();
    // m_state holds the frame in use, not the raw mouse state: for the one-frame bitmap it stays 0
    // even though the mouse is over the window.
    EXPECT_EQ(thumb.m_state, c.hover);
    EXPECT_EQ(FrameShown(thumb), kFrameColors[c.hover]);
    platform::InjectMouse(parent.m_hWnd, WM_LBUTTONDOWN, POINT{3, 4});
    Pump();
    EXPECT_EQ(FrameShown(thumb), kFrameColors[c.press]);
    // Drops what the earlier steps recorded, so that entry 0 below belongs to the release.
    parent.seen.clear();
    platform::InjectMouse(parent.m_hWnd, WM_LBUTTONUP, POINT{3, 4});
    Pump();
    EXPECT_EQ(FrameShown(thumb), kFrameColors[c.release]);
    // The release is a click for the parent: the id and the window.
    ASSERT_FALSE(parent.seen.empty());
    EXPECT_EQ(parent.seen[0].message, static_cast<UINT>(WM_COMMAND));
    // The command packs the control id into the low word and the notification code into the high
    // word, as for a standard button, so a parent can treat this window like one.
    EXPECT_EQ(parent.seen[0].wparam, MAKELONG(77, BN_CLICKED));
    EXPECT_EQ(parent.seen[0].lparam, reinterpret_cast<LPARAM>(thumb.m_hWnd));
    // This point is still inside the 200 x 100 parent but well outside the 8 x 16 window, so the
    // mouse leaves the child without leaving the parent.
    platform::InjectMouse(parent.m_hWnd, WM_MOUSEMOVE, POINT{150, 50});
    Pump();
    EXPECT_EQ(FrameShown(thumb), kFrameColors[c.leave]);
    EXPECT_FALSE(thumb.m_tracking);
  }
  // The clock mode outlives the test, so it is switched back for the tests that follow.
  platform::SetManualClock(false);
}

TEST(BitWnd, SecondBitmapFreesTheFirstAndResizes) {
  const platform::ScopedResourceModule resources(SkinModule());
  RecordingParent parent;
  CBitWnd thumb;
  ASSERT_TRUE(thumb.Create(WS_CHILD | WS_VISIBLE, &parent, 0));
  thumb.SetBitmap(kStripId, 8, 0);
  // The baseline is taken with the first bitmap loaded. If the second call kept the old bitmap
  // alive, the count would come out higher.
  const size_t objects = platform::LiveGdiObjectCount();
  thumb.SetBitmap(kStackId, 0, 8);
  EXPECT_EQ(platform::LiveGdiObjectCount(), objects);
  CRect client;
  thumb.GetClientRect(&client);
  // The window takes the size of one frame, 16 x 8, not that of the whole 16 x 24 stack.
  EXPECT_EQ(client.Width(), 16);
  EXPECT_EQ(client.Height(), 8);
}

TEST(BitWnd, ForwardsTheMouseToItsParentAtTheMatchingPoint) {
  const platform::ScopedResourceModule resources(SkinModule());
  RecordingParent parent;
  CBitWnd thumb;
  ASSERT_TRUE(thumb.Create(WS_CHILD | WS_VISIBLE, &parent, 0));
  thumb.SetBitmap(kStripId, 8, 0);
  // The window must be away from the parent's origin, otherwise a missing conversion would go
  // unnoticed. At (20, 2) the client point (3, 4) becomes (20 + 3, 2 + 4) = (23, 6) in the parent.
  thumb.MoveWindow(20, 2, 8, 16);
  thumb.m_forwardMouse = TRUE;
  for (const UINT message : {WM_MOUSEMOVE, WM_LBUTTONDOWN}) {
    parent.seen.clear();
    // SendMessage returns after the window has handled the message, so the forwarded copy is
    // already recorded and no pump is needed.
    thumb.SendMessage(message, MK_LBUTTON, MAKELONG(3, 4));
    ASSERT_EQ(parent.seen.size(), 1u);
    EXPECT_EQ(parent.seen[0].message, message);
    EXPECT_EQ(parent.seen[0].wparam, static_cast<WPARAM>(MK_LBUTTON));
    EXPECT_EQ(parent.seen[0].lparam, MAKELONG(23, 6));
  }
}

// The control made wide enough for its side panel: the panel sits right of the 640-pixel
// picture.
void Widen(MenuPage& page) { MoveWindow(page.control().m_hWnd, 0, 0, 900, 480, TRUE); }

// The speaker slider of a control on its volume page.
class VolumePage {
 public:
  VolumePage() : page_(MenuPage::Params{{"AudioMode", "true"}}) {
    Widen(page_);
    // The panel's controls are fetched after this command has opened the volume page and its
    // messages have been handled. The page owns the slider; the pointer kept here is borrowed and
    // valid as long as page_ lives.
    SendMessage(page_.control().m_hWnd, WM_COMMAND, 32769, 0);
    Pump();
    slider_ = static_cast<CBitSlider*>(page_.control().PanelControl(kIdSpeakerSlider));
  }
  CBitSlider& slider() { return *slider_; }
  MenuPage& page() { return page_; }
  // A point of the page window over the slider's client point.
  POINT PagePoint(CWnd& window, POINT client) {
    // Goes through screen coordinates because they are common to both windows; the slider may lie
    // several windows below the page.
    ClientToScreen(window.m_hWnd, &client);
    ScreenToClient(page_.page(), &client);
    return client;
  }

 private:
  MenuPage page_;
  CBitSlider* slider_ = nullptr;
};

// Collects tooltip texts across calls and outlives a single test, so a test must clear it before
// it starts to count.
std::vector<std::string> g_tips;
void RecordTip(HWND /*tooltip*/, const std::string& text) { g_tips.push_back(text); }

TEST(BitSlider, TooltipValueBoxAndWheel) {
  // Declared ahead of the page, so it is set up before the page is built and torn down after it.
  // The page's registry access, including during its destruction, falls inside the sandbox's
  // lifetime.
  RegistrySandbox sandbox;
  VolumePage volume;
  CBitSlider& slider = volume.slider();
  ASSERT_TRUE(slider.IsWindowVisible());
  slider.SetPos(35);
  slider.UpdateTooltipText();
  UpdateWindow(slider.m_hWnd);
  std::string value;
  slider.valueBox().GetWindowText(value);
  EXPECT_EQ(value, "35");
  EXPECT_EQ(slider.tooltip().GetText(&slider), "35%");
  // The thumb is a window of its own that covers part of the slider, so it is a separate tool and
  // has to carry the same text.
  EXPECT_EQ(slider.tooltip().GetText(&slider.thumb()), "35%");

  // Shown after the delay over the slider, and over the thumb.
  platform::SetManualClock(true);
  // The hook is installed after the set-up above and the list is emptied next, so the list ends up
  // holding just the tips of the two hovers below.
  platform::SetTooltipHook(&RecordTip);
  g_tips.clear();
  platform::InjectMouse(volume.page().page(), WM_MOUSEMOVE, volume.PagePoint(slider, {80, 9}));
  Pump();
  platform::AdvanceClock(150);
  Pump();
  CRect thumb_place;
  slider.thumb().GetWindowRect(&thumb_place);
  // Three right and five down lies inside the 8 x 16 thumb wherever the position has put it. The
  // earlier point at x = 80 is on the bare channel, since even at position 50 the thumb ends at
  // 47.
  POINT on_thumb{thumb_place.left + 3, thumb_place.top + 5};
  ScreenToClient(volume.page().page(), &on_thumb);
  platform::InjectMouse(volume.page().page(), WM_MOUSEMOVE, on_thumb);
  Pump();
  platform::AdvanceClock(150);
  Pump();
  // Two entries are expected because moving from the slider to the thumb changes the tool: the tip
  // is shown afresh for the second window.
  EXPECT_EQ(g_tips, (std::vector<std::string>{"35%", "35%"}));
  platform::SetTooltipHook(nullptr);
  platform::SetManualClock(false);

  // The wheel is swallowed.
  platform::InjectMouse(volume.page().page(), WM_MOUSEWHEEL, volume.PagePoint(slider, {80, 9}), 0,
                        -120);
  Pump();
  // A wheel delta of -120 is one full notch, enough to move an ordinary track bar, so an unchanged
  // 35 shows that the slider ignored it.
  EXPECT_EQ(slider.GetPos(), 35);

  // A second EnableTooltip adds nothing.
  const HWND thumb = slider.thumb().m_hWnd;
  // Comparing handles tells a kept window from one that was destroyed and made again. The tool
  // count catches a repeated registration: it stays at 2, the slider and its thumb.
  const HWND tooltip = slider.tooltip().m_hWnd;
  slider.EnableTooltip(216, 8, 16);
  EXPECT_EQ(slider.thumb().m_hWnd, thumb);
  EXPECT_EQ(slider.tooltip().m_hWnd, tooltip);
  EXPECT_EQ(slider.tooltip().GetToolCount(), 2);
}

TEST(BitSlider, ThumbWindowPlaceAndDrag) {
  RegistrySandbox sandbox;
  VolumePage volume;
  CBitSlider& slider = volume.slider();
  // Position 50 of 0..100 on a 90-pixel track bar: its thumb is 11 wide at 40; the 8-wide
  // bitmap thumb goes to 40 + (8 - 11) / 2 = 39, two pixels down.
  slider.SetPos(50);
  RECT track_thumb{};
  slider.GetThumbRect(&track_thumb);
  ASSERT_EQ(track_thumb.left, 40);
  ASSERT_EQ(track_thumb.right - track_thumb.left, 11);
  RECT place{};
  slider.GetThumbWindowRect(&place);
  // The division truncates toward zero: (8 - 11) / 2 is -3 / 2 = -1, which gives 39. Rounding down
  // would give -2 and put the thumb at 38.
  EXPECT_EQ(place.left, 39);
  EXPECT_EQ(place.right, 47);
  EXPECT_EQ(place.top, 2);
  EXPECT_EQ(place.bottom, 18);
  // Painting moves the thumb window there.
  slider.Invalidate();
  // UpdateWindow paints before it returns, so the thumb's place can be read right away without a
  // pump.
  UpdateWindow(slider.m_hWnd);
  CRect thumb_client;
  slider.thumb().GetWindowRect(&thumb_client);
  slider.ScreenToClient(&thumb_client);
  EXPECT_EQ(thumb_client.left, 39);
  EXPECT_EQ(thumb_client.top, 2);

  // A drag that starts on the thumb window moves the track bar; the release stores the level.
  const HWND root = volume.page().page();
  // The middle of the 8 x 16 thumb. The press lands on the thumb's window, so the track bar can
  // follow the drag just when the thumb passes the mouse on to it.
  POINT start = volume.PagePoint(slider.thumb(), {4, 8});
  platform::InjectMouse(root, WM_MOUSEMOVE, start);
  Pump();
  platform::InjectMouse(root, WM_LBUTTONDOWN, start);
  Pump();
  platform::InjectMouse(root, WM_MOUSEMOVE, POINT{start.x + 15, start.y});
  Pump();
  platform::InjectMouse(root, WM_LBUTTONUP, POINT{start.x + 15, start.y});
  Pump();
  // Fifteen pixels are a sixth of the 90-pixel bar, so from 50 the position must pass 60 with room
  // to spare. A bound is used because the exact value depends on how the track bar rounds.
  EXPECT_GT(slider.GetPos(), 60);
  DWORD stored = 0;
  ASSERT_EQ(ReadLevelSetting("VOLUME", &stored, 0), ERROR_SUCCESS);
  // The stored level is compared with the slider itself. Since the position is above 60, the
  // initial 0 in the variable cannot pass as a stored value.
  EXPECT_EQ(static_cast<int>(stored), slider.GetPos());
}

TEST(BitSlider, ChannelAndThumbPixelsAreTheArt) {
  RegistrySandbox sandbox;
  VolumePage volume;
  CBitSlider& slider = volume.slider();
  slider.SetPos(50);
  slider.Invalidate();
  UpdateWindow(slider.m_hWnd);
  // The thumb is painted separately because updating the slider does not by itself repaint another
  // window's pending area.
  UpdateWindow(slider.thumb().m_hWnd);
  std::vector<uint32_t> pixels;
  int width = 0;
  int height = 0;
  ASSERT_TRUE(platform::ComposeWindow(volume.page().page(), &pixels, &width, &height));
  HINSTANCE lumivo = platform::RegisterResourceModule("Lumivo");
  Surface channel(90, 18);
  Surface thumb(24, 16);
  {
    HBITMAP art = LoadBitmap(lumivo, MAKEINTRESOURCE(214));
    HDC source = CreateCompatibleDC(nullptr);
    HGDIOBJ previous = SelectObject(source, art);
    BitBlt(channel.dc(), 0, 0, 90, 18, source, 0, 0, SRCCOPY);
    HBITMAP strip = LoadBitmap(lumivo, MAKEINTRESOURCE(216));
    // Selecting the strip takes the first bitmap out of the DC, and putting the previous object
    // back below frees the strip. After that both bitmaps can be deleted.
    SelectObject(source, strip);
    BitBlt(thumb.dc(), 0, 0, 24, 16, source, 0, 0, SRCCOPY);
    SelectObject(source, previous);
    DeleteDC(source);
    DeleteObject(art);
    DeleteObject(strip);
  }
  POINT origin{0, 0};
  ClientToScreen(slider.m_hWnd, &origin);
  ScreenToClient(volume.page().page(), &origin);
  const auto shown = [&](int x, int y) {
    // The composed picture is row by row with the page's full width as its stride, so the slider's
    // origin in the page is added to both coordinates.
    const uint32_t pixel = pixels[static_cast<size_t>((origin.y + y) * width + origin.x + x)];
    // Composed pixels keep red in the high byte, while a COLORREF keeps it in the low one. Pure
    // red arrives as 0xFF0000 and must become 0x0000FF before it is compared with GetPixel's
    // result.
    return RGB((pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF);
  };
  // Left and right of the thumb the channel shows one to one; on it, frame 0 of the strip.
  for (const POINT at : {POINT{10, 8}, POINT{20, 9}, POINT{60, 8}, POINT{85, 10}}) {
    // At position 50 the thumb covers columns 39 to 46, so x = 10 and 20 lie to its left and 60
    // and 85 to its right.
    EXPECT_EQ(shown(at.x, at.y), channel.At(at.x, at.y)) << at.x << "," << at.y;
  }
  for (const POINT at : {POINT{3, 5}, POINT{5, 10}}) {
    // The thumb's corner is at (39, 2), as the placement test works out. Both sample points are
    // within the first 8 columns of the strip, which is frame 0.
    EXPECT_EQ(shown(39 + at.x, 2 + at.y), thumb.At(at.x, at.y)) << at.x << "," << at.y;
  }
}

// The shift is limited once for all three channels, which keeps their differences and so the tint.
// A shift of 30 is cut to 19 and gives (255, 252, 235); limiting each channel alone would give
// (255, 255, 246). A bad slot returns 3 and a shift beyond 255 either way returns 5, and the
// refused shifts leave the colour as it was.
TEST(ButtonST, ShiftColorRules) {
  CButtonST button;
  EXPECT_EQ(button.Color(0), RGB(236, 233, 216));
  const struct {
    BYTE slot;
    short shift;
    DWORD result;
    COLORREF after;
  } kCases[] = {
      {6, 10, 3, 0},
      {0, 256, 5, RGB(236, 233, 216)},
      {0, -300, 5, RGB(236, 233, 216)},
      {0, 30, 0, RGB(255, 252, 235)},  // the smallest room upwards: 255 - 236 = 19
      {2, -255, 0, RGB(20, 17, 0)},    // the largest downwards: -216
      {4, 0, 0, RGB(236, 233, 216)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.shift);
    CButtonST fresh;  // each case starts from the face colour
    EXPECT_EQ(fresh.ShiftColor(c.slot, c.shift, FALSE), c.result);
    // The first case uses a slot past the end, so there is no colour to read back for it.
    if (c.slot < CButtonST::kColorSlots) {
      EXPECT_EQ(fresh.Color(c.slot), c.after);
    }
  }
}

// Draws a button into a surface the way its parent's WM_DRAWITEM does.
void DrawButton(CButtonST& button, Surface& surface, bool selected) {
  // Calling DrawItem directly runs the owner-draw code on the test's surface with a chosen state,
  // with no mouse input or paint message. The surface must cover the button's client area, whose
  // corner is at (0, 0).
  DRAWITEMSTRUCT draw{};
  draw.CtlType = ODT_BUTTON;
  draw.itemAction = ODA_DRAWENTIRE;
  draw.itemState = selected ? ODS_SELECTED : 0;
  draw.hwndItem = button.m_hWnd;
  draw.hDC = surface.dc();
  button.GetClientRect(&draw.rcItem);
  button.DrawItem(&draw);
}

TEST(ButtonST, SnapshotCaptionCentredAndPressedMovesOnlyTheCaption) {
  RegistrySandbox sandbox;
  MenuPage page(MenuPage::Params{});
  Widen(page);
  SendMessage(page.control().m_hWnd, WM_COMMAND, 32773, 0);  // the snapshot page
  Pump();
  auto* button = static_cast<CButtonST*>(page.control().PanelControl(kIdSnapshotButton));
  ASSERT_NE(button, nullptr);
  ASSERT_TRUE(button->isDefault() == FALSE);
  // The button type is a number held in the low style bits, not a set of flags, so it is masked
  // out and compared whole.
  EXPECT_EQ(button->GetStyle() & BS_TYPEMASK, BS_OWNERDRAW);
  for (const bool pressed : {false, true}) {
    SCOPED_TRACE(pressed);
    Surface surface(65, 29);
    platform::SetDrawingJournal(true);
    platform::ClearDrawingJournal();
    DrawButton(*button, surface, pressed);
    // Takes a copy of the entries before recording is switched off. The journal was cleared just
    // before the drawing, so earlier drawing is not in it.
    const std::vector<platform::JournalEntry> journal = platform::DrawingJournal();
    platform::SetDrawingJournal(false);
    // Black corners are transparent: the white face shows, or the sunken edge while pressed.
    EXPECT_EQ(surface.At(0, 0), pressed ? GetSysColor(COLOR_BTNSHADOW) : RGB(255, 255, 255));
    EXPECT_NE(surface.At(30, 14), RGB(255, 255, 255));
    bool text_seen = false;
    std::vector<RECT> blits;
    for (const platform::JournalEntry& entry : journal) {
      // Transparent drawing can also copy between helper DCs; the filter keeps the copies that
      // reach the button's surface.
      if (entry.kind == platform::JournalKind::kBlit && entry.dc == surface.dc()) {
        blits.push_back(entry.destination);
      }
      if (entry.kind != platform::JournalKind::kText || entry.text != "Snapshot") continue;
      text_seen = true;
      EXPECT_EQ(entry.face, "Arial");
      EXPECT_EQ(entry.height, 14);
      // Centred in (0, 0, 71, 29), one pixel right and down while pressed.
      SIZE extent{};
      // The text is measured with the same height, weight and face as the caption, because the
      // expected position follows from its extent. A different font would shift the centre.
      LOGFONT log{};
      log.lfHeight = 14;
      log.lfWeight = 300;
      std::strncpy(log.lfFaceName, "Arial", LF_FACESIZE - 1);
      HFONT font = CreateFontIndirect(&log);
      HGDIOBJ previous = SelectObject(surface.dc(), font);
      GetTextExtentPoint32A(surface.dc(), "Snapshot", 8, &extent);
      SelectObject(surface.dc(), previous);
      DeleteObject(font);
      // The caption is centred in 71 pixels although the button is 65 wide, so its middle lies
      // three pixels right of the button's own.
      EXPECT_EQ(entry.position.x, (71 - extent.cx) / 2 + (pressed ? 1 : 0));
      EXPECT_EQ(entry.position.y, (29 - extent.cy) / 2 + (pressed ? 1 : 0));
    }
    // Without this check a button that drew no caption would pass, as the position checks above
    // run just for a matching text entry.
    EXPECT_TRUE(text_seen);
    // The mask and the bitmap both land at the corner, pressed or not.
    ASSERT_EQ(blits.size(), 2u);
    for (const RECT& blit : blits) {
      EXPECT_EQ(blit.left, 0);
      EXPECT_EQ(blit.top, 0);
      EXPECT_EQ(blit.right, 65);
    }
  }
}

TEST(ButtonST, CheckBoxClickFlipsItsIconAndStillReachesTheControl) {
  RegistrySandbox sandbox;
  MenuPage page(MenuPage::Params{{"AudioMode", "true"}});
  Widen(page);
  SendMessage(page.control().m_hWnd, WM_COMMAND, 32769, 0);  // the volume page
  Pump();
  auto* mute = static_cast<CButtonST*>(page.control().PanelControl(kIdMuteButton));
  ASSERT_TRUE(mute->isCheckBox());
  ASSERT_EQ(mute->GetCheckState(), 0);
  // The icon drawn, 32 x 32 at (3, -7) of the 18-pixel box: 209's red cross crosses (15, 8),
  // where 206 has nothing and the white face shows.
  const auto icon_shown = [&]() {
    // The icon is judged from a fresh drawing in the unpressed state, so the difference between
    // the two calls comes from the check state alone.
    Surface surface(159, 18);
    DrawButton(*mute, surface, false);
    return surface.At(15, 8);
  };
  constexpr COLORREF kCross = RGB(210, 30, 30);
  EXPECT_EQ(icon_shown(), RGB(255, 255, 255));
  POINT center{5, 9};
  ClientToScreen(mute->m_hWnd, &center);
  ScreenToClient(page.page(), &center);
  platform::InjectMouse(page.page(), WM_LBUTTONDOWN, center);
  platform::InjectMouse(page.page(), WM_LBUTTONUP, center);
  Pump();
  EXPECT_EQ(mute->GetCheckState(), 1);
  // The click has to do two things: flip the box's own state and still reach the control as a
  // command. Swallowing it in the button would leave the sound on while the box shows it as muted.
  EXPECT_EQ(page.control().waveOutRing().muted.load(), 1);  // the control's handler ran
  EXPECT_EQ(icon_shown(), kCross);
  // A double click toggles twice.
  platform::InjectMouse(page.page(), WM_LBUTTONDOWN, center);
  platform::InjectMouse(page.page(), WM_LBUTTONUP, center);
  platform::InjectMouse(page.page(), WM_LBUTTONDBLCLK, center);
  platform::InjectMouse(page.page(), WM_LBUTTONUP, center);
  Pump();
  // The second press arrives as WM_LBUTTONDBLCLK and must count like a plain one: the state goes
  // 1, 0, 1. If it were ignored, the box would end at 0 and fall out of step with the user's
  // clicks.
  EXPECT_EQ(mute->GetCheckState(), 1);
  // A push button keeps no check state.
  auto* snapshot = static_cast<CButtonST*>(page.control().PanelControl(kIdSnapshotButton));
  snapshot->SetCheckState(1);
  EXPECT_EQ(snapshot->GetCheckState(), 0);
}

// Which image a button draws: the in-state image when pressed or (push buttons only) hovered,
// else the out-state image when there is one.
TEST(ButtonST, StateImageChoice) {
  // Covers 2 x 2 x 2 x 3 = 24 combinations. The in image is red and the out image shows green
  // where it is sampled, so one pixel tells which was chosen.
  const platform::ScopedResourceModule resources(SkinModule());
  constexpr COLORREF kRed = RGB(255, 0, 0);
  constexpr COLORREF kGreen = RGB(0, 255, 0);
  for (const bool check_box : {false, true}) {
    for (const bool icons : {false, true}) {
      for (const bool with_out : {false, true}) {
        for (const int state : {0, 1, 2}) {  // normal, hovered, pressed
          SCOPED_TRACE(std::string(check_box ? "check box" : "push") +
                       (icons ? " icons" : " bitmaps") + (with_out ? " with out" : " in only") +
                       " state " + std::to_string(state));
          RecordingParent parent;
          CButtonST button;
          ASSERT_TRUE(button.Create(
              "", WS_CHILD | WS_VISIBLE | (check_box ? BS_AUTOCHECKBOX : BS_PUSHBUTTON),
              CRect(0, 0, 40, 40), &parent, 5));
          if (icons) {
            button.SetStateIcons(kRedIconId, with_out ? kGreenMiddleIconId : 0);
          } else {
            // The stack is used here as a single picture, so the sample at (2, 12) falls in its
            // green middle rows, 8 to 15. The red picture is 8 x 16 and covers the same point.
            button.SetStateBitmaps(kOneId, RGB(0, 0, 0), with_out ? kStackId : 0, RGB(0, 0, 0));
          }
          if (state == 1) {
            // Hover is a state the button tracks itself, so it needs a real mouse move, while
            // pressed is passed in through the draw item's state.
            platform::InjectMouse(parent.m_hWnd, WM_MOUSEMOVE, POINT{20, 20});
            Pump();
            ASSERT_TRUE(button.hovered());
          }
          Surface surface(40, 40);
          DrawButton(button, surface, state == 2);
          // A check box ignores hover because its two images stand for its check state. With no
          // out image the in image is used in every state.
          const bool in = state == 2 || (state == 1 && !check_box) || !with_out;
          // Icons are centred; bitmaps sit at the corner.
          const COLORREF shown = icons ? surface.At(20, 20) : surface.At(2, 12);
          EXPECT_EQ(shown, in ? kRed : kGreen);
        }
      }
    }
  }
}

// The menu button: the owner hears of the menu before it opens, and a chosen item arrives as
// one command after the menu has closed; no choice, no command.
class MenuOwner : public CWnd {
 public:
  // The list is borrowed: it must be created before the owner and outlive it. Owner and menu hook
  // write to the same list, which is what makes their order comparable.
  explicit MenuOwner(std::vector<std::string>* events) : events_(events) {
    CreateEx(0, nullptr, "", WS_POPUP | WS_VISIBLE, 0, 0, 200, 100, nullptr, nullptr);
  }
  ~MenuOwner() override { DestroyWindow(); }
  LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override {
    if (message == kMsgBuildPopupMenu) events_->push_back("callback");
    // A menu command has a zero lparam, while a control's notification carries its window handle
    // there. The test leaves the button's own click out this way.
    if (message == WM_COMMAND && lparam == 0) {
      events_->push_back("command " + std::to_string(LOWORD(wparam)));
    }
    return CWnd::WindowProc(message, wparam, lparam);
  }

 private:
  std::vector<std::string>* events_;
};

TEST(ButtonST, MenuCallbackBeforeTheMenuAndOneCommandAfterIt) {
  RegistrySandbox sandbox;
  MenuPage page(MenuPage::Params{});  // registers the control's menus
  const platform::ScopedResourceModule resources(platform::RegisterResourceModule("Lumivo"));
  // Choice 0 stands for a menu closed without a pick; 32773 is the command that opens the snapshot
  // page.
  for (const UINT choice : {0u, 32773u}) {
    SCOPED_TRACE(choice);
    std::vector<std::string> events;
    MenuOwner owner(&events);
    CButtonST button;
    ASSERT_TRUE(
        button.Create("", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, CRect(0, 0, 40, 40), &owner, 5));
    ASSERT_EQ(button.SetPopupMenu(220, owner.m_hWnd, TRUE, 0, 16, 16, RGB(255, 0, 255)), 0u);
    button.SetMenuCallback(owner.m_hWnd, kMsgBuildPopupMenu, 0);
    // The hook is called with a window when the menu opens and with null when it has closed, then
    // with the chosen id, or 0 for none. It has to be set before the click, because the menu runs
    // its own loop inside it.
    platform::SetMenuHook(
        [&](HWND window, const std::vector<platform::OpenMenuItem>&, UINT chosen) {
          if (window != nullptr) {
            events.push_back("menu open");
            EXPECT_TRUE(button.menuOpen());
            if (choice != 0) platform::ChooseOpenMenuItem(choice);
          } else {
            events.push_back("menu closed " + std::to_string(chosen));
          }
        });
    // Without a choice the loop's idle hook has nothing to give: the menu is cancelled.
    platform::SetIdleHook([] { return false; });
    button.SendMessage(BM_CLICK);
    // Both hooks are removed before the loop body ends, since the menu hook refers to the local
    // list, button and choice.
    platform::SetIdleHook(nullptr);
    platform::SetMenuHook(nullptr);
    EXPECT_FALSE(button.menuOpen());
    // Delivers anything the menu left in the queue. The comparison of the whole list then checks
    // order and number alike: a missing, early or repeated command fails it.
    Pump();
    std::vector<std::string> expected = {"callback", "menu open",
                                         "menu closed " + std::to_string(choice)};
    if (choice != 0) expected.push_back("command " + std::to_string(choice));
    EXPECT_EQ(events, expected);
    button.DestroyWindow();
  }
}

TEST(ButtonST, SystemColourChangeUndoesTheShift) {
  RegistrySandbox sandbox;
  MenuPage page(MenuPage::Params{});
  CButtonST& menu = page.control().menuButton();
  // The menu button starts with the lightened face colour, (236, 233, 216) raised by 19 in each
  // channel.
  EXPECT_EQ(menu.Color(CButtonST::BTNST_COLOR_BK_IN), RGB(255, 252, 235));
  platform::BroadcastSysColorChange();
  // After the broadcast the slot is read from the system colours again and the shift is gone; code
  // that wants the lighter shade must apply it anew.
  EXPECT_EQ(menu.Color(CButtonST::BTNST_COLOR_BK_IN), GetSysColor(COLOR_BTNFACE));
}

TEST(ButtonST, RepeatedSetUpLeaksNoGdiObject) {
  RegistrySandbox sandbox;
  MenuPage page(MenuPage::Params{});
  const platform::ScopedResourceModule resources(platform::RegisterResourceModule("Lumivo"));
  CButtonST button;
  ASSERT_TRUE(button.Create("Record", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, CRect(0, 0, 65, 29),
                            &page.control(), 3000));
  EXPECT_EQ(button.SetStateBitmaps(234, RGB(0, 0, 0), 232, RGB(0, 0, 0)), 0u);
  // Counted once the button already holds its bitmaps. Each round below goes to icons and back to
  // the same bitmaps, so it must end with the same number of objects; one left behind per round
  // would add three.
  const size_t objects = platform::LiveGdiObjectCount();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(button.SetStateIcons(209, 206), 0u);
    EXPECT_EQ(button.SetStateBitmaps(234, RGB(0, 0, 0), 232, RGB(0, 0, 0)), 0u);
  }
  EXPECT_EQ(platform::LiveGdiObjectCount(), objects);
  button.DestroyWindow();
}

}  // namespace
