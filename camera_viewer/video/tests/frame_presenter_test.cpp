// The presenter on memory surfaces: its messages, the back buffer, plain, stretched and zoomed
// drawing, the navigator table, "REC" and the recording's samples.

#include "camera_viewer/video/frame_presenter.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "camera_viewer/connection_context.h"
#include "camera_viewer/video/overlay_rect.h"
#include "camera_viewer/video/tests/sink_harness.h"
#include "platform/gdi/journal.h"

namespace {

using video_test::Bytes;
using video_test::CountMessages;
using video_test::MessageLog;

// A bottom-up 24-bit picture whose every pixel tells its place: displayed pixel (x, y) has
// blue x, green y and red x / 256 + 16 * (y / 256). Rows are padded to 4 bytes with 0xEE.
struct TestPicture {
  int width;
  int height;
  // Bytes from one row to the next, rounded up to a multiple of four: a width of 7 has 21 bytes of
  // colour and a step of 24, a width of 33 has 99 and 100.
  size_t step;
  Bytes bytes;

  TestPicture(int w, int h) : width(w), height(h), step((w * 3 + 3) & ~3) {
    // The padding keeps the 0xEE of this fill, so a reader that ignores the row step picks up
    // wrong colours instead of harmless zeros.
    bytes.assign(step * h, 0xEE);
    for (int y = 0; y < h; ++y) {
      uint8_t* row = bytes.data() + step * (h - 1 - y);  // bottom-up
      for (int x = 0; x < w; ++x) {
        row[x * 3 + 0] = static_cast<uint8_t>(x);
        row[x * 3 + 1] = static_cast<uint8_t>(y);
        // Blue and green wrap at 256, so red carries the high parts of both coordinates. Pixel
        // (640, 360) has blue 128, green 104 and red 2 + 16 * 1 = 18. Places stay distinct up to
        // 4096 pixels per axis.
        row[x * 3 + 2] = static_cast<uint8_t>(x / 256 + 16 * (y / 256));
      }
    }
  }
  // The COLORREF (0x00BBGGRR) of displayed pixel (x, y).
  COLORREF ColorAt(int x, int y) const {
    return RGB(static_cast<uint8_t>(x / 256 + 16 * (y / 256)), static_cast<uint8_t>(y),
               static_cast<uint8_t>(x));
  }
};

// Stands in for the recording file. The span only refers to the caller's bytes, so each video
// sample is copied and can be compared after the present call has returned; sound is dropped.
class RecordingWriter : public VideoRecordingWriter {
 public:
  struct Sample {
    Bytes bytes;
    bool key;
  };
  void WriteVideoSample(std::span<const uint8_t> sample, bool key_frame) override {
    samples.push_back({Bytes(sample.begin(), sample.end()), key_frame});
  }
  void WriteSoundBlock(std::span<const uint8_t> /*pcm*/) override {}
  std::vector<Sample> samples;
};

// Gives each test a fresh view on a window of 1600 x 1200, larger than the pictures shown here, so
// that window pixels can be read back wherever a test looks. The message log is shared between
// tests and is therefore emptied first.
class PresenterTest : public testing::Test {
 protected:
  PresenterTest() {
    MessageLog().clear();
    window_ = video_test::MakeControlWindow(1600, 1200);
    view_.controlWindow = window_;
    view_.windowDeviceContext = GetDC(window_);
    // The view only points at the counter in `statistics_`, which is declared before `view_` and
    // so is destroyed after it.
    view_.noFrameCounter = &statistics_.secondsWithoutFrame;
  }
  ~PresenterTest() override {
    // The journal switch outlives the test object, so it is turned off here, which also covers a
    // test that an ASSERT ends early.
    platform::SetDrawingJournal(false);
    DestroyWindow(window_);
    ReleaseVideoSurfaces(&view_);
  }

  // Presents a picture through the view's own header, whose other fields keep their values between
  // calls. The image size counts the row padding. Without `info` the call carries a decoded
  // picture but no encoded frame to record.
  void Present(const TestPicture& picture, const EncodedFrameInfo* info = nullptr,
               uint8_t codec = kVideoCodecH264) {
    BITMAPINFOHEADER& header = view_.frameHeader.bmiHeader;
    header.biWidth = picture.width;
    header.biHeight = picture.height;
    header.biSizeImage = static_cast<DWORD>(picture.bytes.size());
    PresentFrame(&view_, &header, picture.bytes.data(), nullptr, info, codec);
  }

  StreamStatistics statistics_;
  VideoView view_;
  HWND window_ = nullptr;
};

TEST_F(PresenterTest, AnnouncesTheFirstPictureOnceAndEachNewBackBufferSize) {
  const TestPicture picture(7, 5);
  // Both counters start at non-zero values, so the zeros expected below prove that a presented
  // picture resets them.
  statistics_.secondsWithoutFrame.store(9);
  view_.reconnectTries.store(2);
  Present(picture);
  Present(picture);
  // The second picture of the same size must add neither message: the counts are taken after two
  // calls.
  ASSERT_EQ(CountMessages(kMsgFirstPicture), 1);
  EXPECT_EQ(MessageLog()[0].message, kMsgFirstPicture);  // before anything else
  EXPECT_EQ(MessageLog()[0].wparam, reinterpret_cast<WPARAM>(picture.bytes.data()));
  ASSERT_EQ(CountMessages(kMsgPictureSizeChanged), 1);
  EXPECT_EQ(MessageLog()[1].wparam, 7u);
  EXPECT_EQ(MessageLog()[1].lparam, 5);
  EXPECT_EQ(statistics_.secondsWithoutFrame.load(), 0);
  EXPECT_EQ(view_.reconnectTries.load(), 0);

  // StretchToFit rebuilds the back buffer at the stretch size and announces it.
  view_.stretchToFit.store(TRUE);
  view_.stretchWidth.store(20);
  view_.stretchHeight.store(11);
  // A page is open while the back buffer changes from 7 x 5 to 20 x 11. The same page is still
  // open for the return to 7 x 5, which must close it.
  view_.viewMode.store(kViewModeSnapshot);
  Present(picture);
  ASSERT_EQ(CountMessages(kMsgPictureSizeChanged), 2);
  EXPECT_EQ(MessageLog().back().wparam, 20u);
  EXPECT_EQ(MessageLog().back().lparam, 11);
  EXPECT_EQ(view_.backBufferWidth, 20);
  EXPECT_EQ(view_.viewMode.load(), kViewModeSnapshot);  // a stretch rebuild keeps the page

  // Back at the picture size the page closes.
  view_.stretchToFit.store(FALSE);
  Present(picture);
  EXPECT_EQ(CountMessages(kMsgPictureSizeChanged), 3);
  EXPECT_EQ(view_.viewMode.load(), kViewModeNone);
  EXPECT_EQ(CountMessages(kMsgFirstPicture), 1);
}

// Three pictures walk through the precedence: motion detection alone asks for the motion windows,
// the ROI mode added to it asks for the ROI windows instead, and an open page silences both. Each
// message is therefore counted once in total.
TEST_F(PresenterTest, OverlayMessagesFollowTheModes) {
  const TestPicture picture(8, 8);
  view_.motionDetectionMode.store(1);
  Present(picture);
  view_.roiMode.store(TRUE);  // takes precedence
  Present(picture);
  view_.viewMode.store(kViewModeMotion);  // only in view mode 0
  Present(picture);
  EXPECT_EQ(CountMessages(kMsgRedrawMotionWindows), 1);
  EXPECT_EQ(CountMessages(kMsgRedrawRoiWindows), 1);
}

// Odd widths have padded rows; a bottom-up picture shows upright.
TEST_F(PresenterTest, PlainAndStretchedPicturesLandUpright) {
  for (const auto& [width, height] : {std::pair{7, 5}, std::pair{33, 17}}) {
    SCOPED_TRACE(width);
    const TestPicture picture(width, height);
    // The previous size left stretching on, so it is switched off again before the plain check.
    view_.stretchToFit.store(FALSE);
    Present(picture);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        ASSERT_EQ(GetPixel(view_.backBuffer, x, y), picture.ColorAt(x, y)) << x << "," << y;
        ASSERT_EQ(GetPixel(view_.windowDeviceContext, x, y), picture.ColorAt(x, y));
      }
    }
    view_.stretchToFit.store(TRUE);
    view_.stretchWidth.store(width * 2);
    view_.stretchHeight.store(height * 2);
    Present(picture);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        // At double size each source pixel covers a 2 x 2 block, and the block's top-left corner
        // must have exactly the source colour. A flipped or sheared picture fails at once, as
        // neighbouring pixels differ.
        ASSERT_EQ(GetPixel(view_.windowDeviceContext, 2 * x, 2 * y), picture.ColorAt(x, y));
      }
    }
  }
}

// The aspect is the navigator's own size in lowest terms, not always the camera's: 176 x 144
// divides by 16 to 11:9, while 1280 x 720 gets a 160 x 120 navigator and so 4:3. A 176 x 128
// picture likewise gets a height of 120.
TEST(NavigatorTable, KnownCameraSizesGetTheirOwnAspect) {
  struct Case {
    int width, height;
    NavigatorGeometry expected;
  };
  const Case cases[] = {
      {704, 576, {176, 144, 11, 9}},  {176, 144, {176, 144, 11, 9}}, {352, 240, {176, 120, 22, 15}},
      {176, 128, {176, 120, 22, 15}}, {176, 112, {176, 112, 11, 7}}, {1280, 1024, {160, 128, 5, 4}},
      {1280, 800, {128, 80, 8, 5}},   {160, 112, {160, 112, 10, 7}}, {1280, 720, {160, 120, 4, 3}},
      {640, 480, {160, 120, 4, 3}},
  };
  for (const Case& c : cases) {
    const NavigatorGeometry g = NavigatorGeometryFor(c.width, c.height);
    EXPECT_EQ(g.width, c.expected.width) << c.width << "x" << c.height;
    EXPECT_EQ(g.height, c.expected.height) << c.width << "x" << c.height;
    EXPECT_EQ(g.aspectX, c.expected.aspectX) << c.width << "x" << c.height;
    EXPECT_EQ(g.aspectY, c.expected.aspectY) << c.width << "x" << c.height;
  }
}

TEST(ClampOverlayRect, FitsWidensAndKeepsAspectOrGrid) {
  struct Case {
    RECT rect;
    RECT area;  // x, y, width, height
    OverlayClampMode mode;
    int8_t rx, ry;
    RECT expected;
  };
  // The grid has steps of 16: a 10 x 10 rectangle grows to one whole step, and edges at 5 and 40
  // go down to 0 and 32. With aspect 11:9, 100 x 100 is moved to the area's corner (5, 80) and
  // shrinks to 99 x 81, nine units each way. The plain mode keeps 100 x 100 and shifts it back
  // inside, from 300 to 220 and from 200 to 140.
  const Case cases[] = {
      {{0, 0, 10, 10}, {0, 0, 320, 240}, OverlayClampMode::kGrid, 0, 0, {0, 0, 16, 16}},
      {{5, 5, 40, 40}, {0, 0, 320, 240}, OverlayClampMode::kGrid, 0, 0, {0, 0, 32, 32}},
      {{0, 0, 100, 100}, {5, 80, 176, 144}, OverlayClampMode::kAspect, 11, 9, {5, 80, 104, 161}},
      {{300, 200, 400, 300},
       {0, 0, 320, 240},
       OverlayClampMode::kPlain,
       0,
       0,
       {220, 140, 320, 240}},
  };
  for (const Case& c : cases) {
    RECT rect = c.rect;
    ClampOverlayRect(&rect, c.area.left, c.area.top, c.area.right, c.area.bottom, c.mode, c.rx,
                     c.ry);
    EXPECT_TRUE(EqualRect(&rect, &c.expected))
        << rect.left << "," << rect.top << "," << rect.right << "," << rect.bottom;
  }
}

// The zoom rectangle, given in navigator coordinates, selects a part of the picture with one
// factor per axis and never runs past the picture.
TEST_F(PresenterTest, ZoomRectangleSelectsThePictureAreaPerAxis) {
  struct Case {
    int width, height;
    RECT in_navigator;
    RECT expected_source;
    int navigator_width, navigator_height;
  };
  // Factors are picture size over navigator size. For 352 x 288 both are 2, so 44 x 36 selects 88
  // x 72; a width of 40 holds only three units of 11, hence 33 x 27 and then 66 x 54. For 1280 x
  // 720 they are 8 and 6, so the corner (80, 60) selects (640, 360).
  const Case cases[] = {
      {352, 288, {0, 0, 44, 36}, {0, 0, 88, 72}, 176, 144},
      {352, 288, {0, 0, 40, 36}, {0, 0, 66, 54}, 176, 144},  // fitted to 33 x 27 first
      {1280, 720, {0, 0, 160, 120}, {0, 0, 1280, 720}, 160, 120},
      {1280, 720, {80, 60, 160, 120}, {640, 360, 1280, 720}, 160, 120},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    const TestPicture picture(c.width, c.height);
    // This call must come before the zoom mode is set, because a size change would reset the mode.
    // It also gives the back buffer the width that the tracker offset below relies on.
    Present(picture);          // a new size closes any page
    view_.navigatorSized = 0;  // a new connection
    view_.viewMode.store(kViewModeDigitalZoom);
    view_.overlay.zoomTracker.m_rect = c.in_navigator;
    // The tracker works in window coordinates, with the navigator's corner 5 pixels right of the
    // back buffer and 80 down, so the case's rectangle is moved there.
    OffsetRect(&view_.overlay.zoomTracker.m_rect, view_.backBufferWidth + 5, 80);
    Present(picture);
    EXPECT_EQ(view_.navigatorWidth, c.navigator_width);
    EXPECT_EQ(view_.navigatorHeight, c.navigator_height);
    const RECT& source = view_.overlay.zoomSourceRect;
    EXPECT_TRUE(EqualRect(&source, &c.expected_source))
        << source.left << "," << source.top << "," << source.right << "," << source.bottom;
    // The selected area's top-left pixel fills the top-left of the window.
    EXPECT_EQ(GetPixel(view_.windowDeviceContext, 0, 0), picture.ColorAt(source.left, source.top));
  }
}

TEST(ZoomSourceRect, SixteenByNineUsesSeparateFactorsAndStaysInside) {
  struct Case {
    RECT in_navigator;
    int width, height, navigator_width, navigator_height;
    RECT expected;
  };
  // Factors are whole numbers: 1088 / 120 gives 9, so a full selection ends at row 1080 and leaves
  // the last 8 rows out. In the second case the factor is 2 and the right edge 400 is cut to 320.
  // In the third 100 / 160 would give 0, so 1 is used and the result is cut to the picture.
  const Case cases[] = {
      {{0, 0, 160, 120}, 1920, 1088, 160, 120, {0, 0, 1920, 1080}},  // 12 and 9
      {{100, 100, 200, 200}, 320, 240, 160, 120, {200, 200, 320, 240}},
      {{0, 0, 160, 120}, 100, 60, 160, 120, {0, 0, 100, 60}},  // factors at least 1
  };
  for (const Case& c : cases) {
    const RECT r =
        ZoomSourceRect(c.in_navigator, c.width, c.height, c.navigator_width, c.navigator_height);
    EXPECT_TRUE(EqualRect(&r, &c.expected))
        << r.left << "," << r.top << "," << r.right << "," << r.bottom;
  }
}

TEST_F(PresenterTest, RecShowsOnlyWhileRecording) {
  const TestPicture picture(64, 48);
  Present(picture);  // the back buffer exists
  platform::SetDrawingJournal(true);
  // Entries made before this point are dropped, so the journal holds just the two pictures that
  // follow, one before and one after recording opens.
  platform::ClearDrawingJournal();
  Present(picture);
  view_.recordingOpen.store(1);
  Present(picture);
  int marks = 0;
  for (const platform::JournalEntry& entry : platform::DrawingJournal()) {
    // Other drawing calls are journalled too and are skipped. Any text drawn while not recording
    // would raise the count above one.
    if (entry.kind != platform::JournalKind::kText) continue;
    EXPECT_EQ(entry.text, "REC");
    EXPECT_EQ(entry.dc, view_.backBuffer);
    EXPECT_EQ(entry.position.x, 64 - 40);
    EXPECT_EQ(entry.position.y, 5);
    ++marks;
  }
  EXPECT_EQ(marks, 1);
}

// H.264 samples are told apart by NAL unit type, whatever their nal_ref_idc.
TEST_F(PresenterTest, RecordingClassifiesSamplesByCodecAndNalType) {
  const Bytes sps = {0, 0, 0, 1, 0x67, 0x42, 0x00, 0x1e};
  const Bytes pps = {0, 0, 0, 1, 0x68, 0xce};
  struct Case {
    uint8_t codec;
    Bytes frame;
    bool with_parameter_sets;  // an IDR slice's size counts the SPS and the PPS
    bool written;
    bool key;
  };
  // The low five bits of the byte after the start code are the NAL type: 0x65, 0x45 and 0x25 all
  // give 5, a key frame, and 0x41, 0x61 and 0x01 all give 1. The first MPEG-4 frame is key through
  // its leading 0xB0 header, as it ends before any coding type; in the second, 0x50 begins with
  // the bits 01, a predicted picture. An unknown codec writes nothing.
  const Case cases[] = {
      {kVideoCodecH264, {0, 0, 0, 1, 0x65, 0x88, 0x80}, true, true, true},
      {kVideoCodecH264, {0, 0, 0, 1, 0x45, 0x88, 0x80}, true, true, true},
      {kVideoCodecH264, {0, 0, 0, 1, 0x25, 0x88, 0x80}, true, true, true},
      {kVideoCodecH264, {0, 0, 0, 1, 0x41, 0x9a, 0x02}, false, true, false},
      {kVideoCodecH264, {0, 0, 0, 1, 0x61, 0x9a, 0x02}, false, true, false},
      {kVideoCodecH264, {0, 0, 0, 1, 0x01, 0x9a, 0x02}, false, true, false},
      {kVideoCodecMpeg4, {0, 0, 1, 0xB0, 0x01, 0, 0, 1, 0xB6}, false, true, true},
      {kVideoCodecMpeg4, {0, 0, 1, 0xB6, 0x50}, false, true, false},
      {kVideoCodecMotionJpeg, {0xFF, 0xD8, 0xFF, 0xD9}, false, true, true},
      {0, {1, 2, 3, 4, 5}, false, false, false},
  };
  const TestPicture picture(16, 16);
  RecordingWriter writer;
  view_.videoStream = &writer;
  view_.recordingOpen.store(1);
  for (const Case& c : cases) {
    EncodedFrameInfo info;
    info.frame = c.frame.data();
    info.size = static_cast<int32_t>(c.frame.size());
    if (c.with_parameter_sets) {
      info.sps = sps.data();
      info.pps = pps.data();
      info.spsLength = static_cast<int16_t>(sps.size());
      info.ppsLength = static_cast<int16_t>(pps.size());
      // `frame` points at the slice alone while `size` covers all three parts: 7 + 8 + 6 = 21
      // here. The writer must receive them joined as SPS, PPS and slice.
      info.size += info.spsLength + info.ppsLength;
    }
    writer.samples.clear();
    Present(picture, &info, c.codec);
    // This has to stop the test on failure, since `samples[0]` is read below.
    ASSERT_EQ(writer.samples.size(), c.written ? 1u : 0u) << int{c.frame[4]};
    if (!c.written) continue;
    Bytes expected;
    if (c.with_parameter_sets) {
      expected = sps;
      expected.insert(expected.end(), pps.begin(), pps.end());
    }
    expected.insert(expected.end(), c.frame.begin(), c.frame.end());
    EXPECT_EQ(writer.samples[0].bytes, expected);
    EXPECT_EQ(writer.samples[0].key, c.key);
  }
  // Nothing is written once the file is closed, nor for an empty frame.
  writer.samples.clear();
  EncodedFrameInfo empty;
  // Recording is still open and the codec is one that is written, so only the empty frame can hold
  // the sample back.
  Present(picture, &empty, kVideoCodecMotionJpeg);
  view_.recordingOpen.store(0);
  // Index 8 is the Motion JPEG row of `cases`, with 4 bytes; adding or moving rows above it means
  // changing the index and perhaps the size.
  EncodedFrameInfo jpeg{.size = 4, .frame = cases[8].frame.data()};
  Present(picture, &jpeg, kVideoCodecMotionJpeg);
  EXPECT_TRUE(writer.samples.empty());
}

}  // namespace
