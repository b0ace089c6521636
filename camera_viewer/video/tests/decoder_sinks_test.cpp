// The three video sinks fed by a scripted source with the kit's small test streams: parameter
// set handling, the first picture, size changes, loss hold-back, the SDP's configuration, and
// the texts of an oversized image and of a decoder that cannot start.

#include <atomic>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "camera_viewer/kit/tests/stream_units.h"
#include "camera_viewer/video/h264_decoder_sink.h"
#include "camera_viewer/video/mjpeg_decoder_sink.h"
#include "camera_viewer/video/mpeg4_es_decoder_sink.h"
#include "camera_viewer/video/tests/sink_harness.h"
#include "camera_viewer/video/video_sink_factory.h"
#include "platform/window/clock.h"
#include "rtsp/base64.h"
#include "rtsp/media_session.h"
#include "rtsp/mpeg4_framer.h"

namespace {

using video_test::Bytes;
using video_test::CountMessages;
using video_test::MessageLog;
using video_test::SinkHarness;
using video_test::Unit;

Bytes ReadFixture(const char* name) {
  return kit_test::ReadFile(std::string(PROJECT_SOURCE_DIR) + "/camera_viewer/kit/tests/data/" +
                            name);
}

// NAL units as the RTP source delivers them: without a start code.
std::vector<Unit> NalUnits(const Bytes& stream) {
  std::vector<Unit> units;
  for (const Bytes& unit : kit_test::SplitNalUnits(stream)) {
    units.push_back({Bytes(unit.begin() + 4, unit.end())});
  }
  return units;
}

uint8_t TypeOf(const Unit& unit) { return unit.bytes.empty() ? 0 : unit.bytes[0] & 0x1F; }

int Presented() { return CountMessages(kMsgRedrawMotionWindows); }

// size_change.h264: 64x48 (IDR, P, P), then 96x80 (IDR, P, P), each with SPS and PPS.
std::vector<Unit> SizeChangeStream() { return NalUnits(ReadFixture("size_change.h264")); }

TEST(H264DecoderSink, FollowsASizeChangeMidStream) {
  SinkHarness harness;
  auto* sink = H264DecoderSink::createNew(harness.env(), 500000, &harness.context.statistics);
  ASSERT_NE(sink, nullptr);
  EXPECT_EQ(harness.context.statistics.videoCodec.load(), kVideoCodecH264);
  harness.Play(sink, SizeChangeStream());

  EXPECT_EQ(Presented(), 6);
  EXPECT_EQ(CountMessages(kMsgFirstPicture), 1);
  std::vector<std::pair<WPARAM, LPARAM>> sizes;
  for (const auto& m : MessageLog()) {
    if (m.message == kMsgPictureSizeChanged) sizes.emplace_back(m.wparam, m.lparam);
  }
  const std::vector<std::pair<WPARAM, LPARAM>> expected = {{64, 48}, {96, 80}};
  EXPECT_EQ(sizes, expected);
  EXPECT_EQ(harness.context.statistics.width.load(), 96);
  EXPECT_EQ(harness.context.statistics.height.load(), 80);
  EXPECT_EQ(harness.context.pictureWidth.load(), 96);
  EXPECT_EQ(harness.context.keyPictureSeen.load(), 1);
  EXPECT_EQ(harness.lastWidth, 96);
  EXPECT_EQ(harness.lastPicture.size(), 96u * 3 * 80);
  EXPECT_EQ(harness.context.currentPicture.load(), nullptr);  // the closed sink withdrew it
}

// Pictures after a loss stay hidden until the next IDR picture; the decoder sees every unit.
TEST(H264DecoderSink, HoldsPicturesBackAfterLossUntilTheNextIdr) {
  SinkHarness harness;
  std::vector<Unit> units = SizeChangeStream();
  // Loss before the first P slice: it and the P slice after it are held back.
  int slices = 0;
  for (Unit& unit : units) {
    if (TypeOf(unit) == 1 && ++slices == 1) unit.loss = true;
  }
  auto* sink = H264DecoderSink::createNew(harness.env(), 500000, &harness.context.statistics);
  harness.Play(sink, std::move(units));
  EXPECT_EQ(Presented(), 4);  // the first IDR picture, then the second clip's three
}

// Units damaged by loss on the way: each is held back with the pictures after it, and the next
// IDR picture shows again even when the damaged unit left a picture unfinished in the decoder.
TEST(H264DecoderSink, DamagedUnitsHoldPicturesBackUntilTheNextIdr) {
  struct DamageCase {
    const char* name;
    void (*damage)(Unit* first_p_slice);
  };
  const DamageCase cases[] = {
      // RFC 6184, 5.3: the forbidden bit marks a unit that may hold bit errors.
      {"ForbiddenBit", [](Unit* unit) { unit->bytes[0] |= 0x80; }},
      // The last fragment lost: the picture never reaches its last macroblock.
      {"TailLost",
       [](Unit* unit) {
         unit->bytes.resize(unit->bytes.size() / 2);
         unit->loss = true;
       }},
      // The first fragment lost: the unit begins inside the slice data.
      {"StartLost",
       [](Unit* unit) {
         unit->bytes.erase(unit->bytes.begin(), unit->bytes.begin() + 2);
         unit->loss = true;
       }},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.name);
    SinkHarness harness;
    std::vector<Unit> units = SizeChangeStream();
    for (Unit& unit : units) {
      if (TypeOf(unit) == 1) {
        c.damage(&unit);
        break;
      }
    }
    auto* sink = H264DecoderSink::createNew(harness.env(), 500000, &harness.context.statistics);
    harness.Play(sink, std::move(units));
    EXPECT_EQ(Presented(), 4);  // the first IDR picture, then the second clip's three
    EXPECT_EQ(harness.lastWidth, 96);
  }
}

// An IDR slice that arrives with the loss word may have lost a middle fragment: it does not
// end the wait, and the pictures after it stay hidden until an IDR picture arrives whole.
TEST(H264DecoderSink, AnIdrSliceWithTheLossWordDoesNotEndTheWait) {
  SinkHarness harness;
  std::vector<Unit> units = SizeChangeStream();
  int idr_slices = 0;
  for (Unit& unit : units) {
    if (TypeOf(unit) == 5 && ++idr_slices == 2) {
      // Bytes near its end damaged, as by a lost fragment: the decoder still makes a picture.
      for (size_t i = unit.bytes.size() - 3; i < unit.bytes.size(); ++i) unit.bytes[i] ^= 0x55;
      unit.loss = true;
    }
  }
  auto* sink = H264DecoderSink::createNew(harness.env(), 500000, &harness.context.statistics);
  harness.Play(sink, std::move(units));
  EXPECT_EQ(Presented(), 3);  // the first clip only: the second one's pictures wait
  EXPECT_EQ(harness.lastWidth, 64);
}

struct ParameterSetCase {
  const char* name;
  // Rewrites the stream's first clip (SPS, PPS, SEI, IDR, P, P) as the camera sends it.
  std::vector<Unit> (*arrange)(std::vector<Unit> first_clip);
  bool with_sdp_sets;
  int presented;
};

std::vector<Unit> FirstClip() {
  std::vector<Unit> units = SizeChangeStream();
  size_t second_sps = 0;
  for (size_t i = 1; i < units.size(); ++i) {
    if (TypeOf(units[i]) == 7) second_sps = i;
  }
  units.resize(second_sps);
  return units;
}

Unit FindType(const std::vector<Unit>& units, uint8_t type) {
  for (const Unit& unit : units) {
    if (TypeOf(unit) == type) return unit;
  }
  return {};
}

std::vector<Unit> WithoutParameterSets(std::vector<Unit> units) {
  std::erase_if(units, [](const Unit& u) { return TypeOf(u) == 7 || TypeOf(u) == 8; });
  return units;
}

const ParameterSetCase kParameterSetCases[] = {
    {"InBand", [](std::vector<Unit> u) { return u; }, false, 3},
    {"RepeatedSpsBeforePps",
     [](std::vector<Unit> u) {
       u.insert(u.begin() + 1, u[0]);
       return u;
     },
     false, 3},
    {"OversizedSpsAfterTheRealOnesIsRefused",
     [](std::vector<Unit> u) {
       Unit oversized{Bytes(1100, 0x5A)};
       oversized.bytes[0] = 0x67;
       u.insert(u.begin() + 2, oversized);
       return u;
     },
     false, 3},
    {"OnlyInTheSdp", WithoutParameterSets, true, 3},
    {"Nowhere", WithoutParameterSets, false, 0},
};

class H264ParameterSets : public testing::TestWithParam<ParameterSetCase> {};

TEST_P(H264ParameterSets, DecideWhetherPicturesAppear) {
  const ParameterSetCase& c = GetParam();
  SinkHarness harness;
  const std::vector<Unit> clip = FirstClip();
  auto* sink = H264DecoderSink::createNew(harness.env(), 500000, &harness.context.statistics);
  if (c.with_sdp_sets) {
    const Unit sps = FindType(clip, 7);
    const Unit pps = FindType(clip, 8);
    const std::string sprop = rtsp::Base64Encode(sps.bytes) + "," + rtsp::Base64Encode(pps.bytes);
    EXPECT_EQ(sink->SetSdpParameterSets(sprop), 2);
  }
  harness.Play(sink, c.arrange(clip));
  EXPECT_EQ(Presented(), c.presented);
  EXPECT_EQ(CountMessages(kMsgFirstPicture), c.presented > 0 ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Orders, H264ParameterSets, testing::ValuesIn(kParameterSetCases),
                         [](const auto& info) { return std::string(info.param.name); });

FramedSource* MakeFramer(UsageEnvironment& env, FramedSource* source) {
  return MPEG4VideoStreamDiscreteFramer::createNew(env, source);
}

// small.m4v: three 64x48 frames, the headers with the first.
TEST(Mpeg4ESDecoderSink, DecodesTheFirstFrameToo) {
  SinkHarness harness;
  std::vector<Unit> units;
  for (const Bytes& frame : kit_test::SplitMpeg4Frames(ReadFixture("small.m4v"))) {
    units.push_back({frame});
  }
  ASSERT_EQ(units.size(), 3u);
  auto* sink = Mpeg4ESDecoderSink::createNew(harness.env(), 500000, &harness.context.statistics);
  EXPECT_EQ(harness.context.statistics.videoCodec.load(), kVideoCodecMpeg4);
  harness.Play(sink, units, nullptr, MakeFramer);
  EXPECT_EQ(Presented(), 3);
  EXPECT_EQ(harness.context.statistics.width.load(), 64);
  EXPECT_EQ(harness.context.statistics.framesReceived.load(), 3u);
  EXPECT_EQ(harness.context.keyPictureSeen.load(), 1);
}

TEST(Mpeg4ESDecoderSink, StartsFromTheSdpConfigWhenTheStreamCarriesNone) {
  SinkHarness harness;
  std::vector<Unit> units;
  for (const Bytes& frame : kit_test::SplitMpeg4Frames(ReadFixture("small.m4v"))) {
    units.push_back({frame});
  }
  const size_t vop = kit_test::FindVopStart(units[0].bytes);
  std::string hex;
  for (size_t i = 0; i < vop; ++i) {
    static const char kDigits[] = "0123456789ABCDEF";
    hex += kDigits[units[0].bytes[i] >> 4];
    hex += kDigits[units[0].bytes[i] & 15];
  }
  units[0].bytes.erase(units[0].bytes.begin(), units[0].bytes.begin() + vop);
  auto* sink = Mpeg4ESDecoderSink::createNew(harness.env(), 500000, &harness.context.statistics);
  EXPECT_FALSE(sink->SetSdpConfig("0G"));
  EXPECT_TRUE(sink->SetSdpConfig(hex));
  harness.Play(sink, units, nullptr, MakeFramer);
  EXPECT_EQ(Presented(), 3);
}

// fields.mjpeg: two 64x24 images; a frame larger than the buffer is reported and still used.
TEST(MjpegDecoderSink, PresentsEveryImage) {
  SinkHarness harness;
  std::vector<Unit> units;
  for (const Bytes& image : kit_test::SplitJpegImages(ReadFixture("fields.mjpeg"))) {
    units.push_back({image});
  }
  auto* sink = MjpegDecoderSink::createNew(harness.env(), 1000000, &harness.context.statistics);
  EXPECT_EQ(harness.context.statistics.videoCodec.load(), kVideoCodecMotionJpeg);
  harness.Play(sink, units);
  EXPECT_EQ(Presented(), 2);
  EXPECT_EQ(harness.context.statistics.width.load(), 64);
  EXPECT_EQ(harness.context.statistics.height.load(), 24);
  EXPECT_EQ(harness.context.statistics.bytesThisSecond.load(),
            units[0].bytes.size() + units[1].bytes.size());
}

// An image larger than the receive buffer the session thread gives the sink: the text names the
// buffer's size and the bytes dropped, and the image, cut to the buffer, is still shown (what
// was cut is padding after its end).
TEST(MjpegDecoderSink, AnImageOverTheBufferIsReportedAndStillShown) {
  SinkHarness harness;
  std::vector<Unit> units;
  for (const Bytes& image : kit_test::SplitJpegImages(ReadFixture("fields.mjpeg"))) {
    units.push_back({image});
  }
  ASSERT_EQ(units.size(), 2u);
  units[0].bytes.resize(1'000'000 + 4321, 0);
  const std::string sdp =
      "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=camera\r\nt=0 0\r\nm=video 0 RTP/AVP 26\r\n";
  MediaSession* session = MediaSession::createNew(harness.env(), sdp.c_str());
  ASSERT_NE(session, nullptr);
  MediaSubsession* video = session->subsession(0);
  video->setReadSource(
      video_test::ScriptedSource::createNew(harness.env(), units, harness.doneFlag()), nullptr);
  testing::internal::CaptureStderr();
  AttachedMediaSink attached = AttachVideoSink(harness.env(), *video, harness.context);
  if (attached.sink != nullptr) harness.RunLoop();
  const std::string diagnostics = testing::internal::GetCapturedStderr();
  ASSERT_NE(attached.sink, nullptr);
  EXPECT_EQ(diagnostics,
            "MjpegDecoderSink::afterGettingFrame1(): The input frame data was too large for our "
            "spcified maximum payload size (1000000).  4321 bytes of trailing data was "
            "dropped!\n");
  EXPECT_EQ(Presented(), 2);
  EXPECT_EQ(harness.context.statistics.bytesThisSecond.load(), 1'000'000 + units[1].bytes.size());
  DetachMediaSink(*video, attached, harness.context);
  Medium::close(session);
}

// A decoder that cannot start (its sequence parameter set cannot be read) is reported once, and
// the sink asks for nothing more: no unit after the one that tried to start it is delivered
// (the slices, at the latest).
TEST(H264DecoderSink, ADecoderThatCannotStartIsReportedAndAsksForNothingMore) {
  SinkHarness harness;
  std::vector<Unit> units = FirstClip();
  ASSERT_EQ(TypeOf(units[0]), 7);
  ASSERT_EQ(TypeOf(units[1]), 8);
  // seq_parameter_set_id's code runs past the unit's end.
  units[0].bytes = {0x67, 0x42, 0x00, 0x1e, 0x00, 0x00};
  size_t first_slice = 0;
  while (first_slice < units.size() && TypeOf(units[first_slice]) != 5) ++first_slice;
  ASSERT_LT(first_slice + 1, units.size());
  size_t delivered = 0;
  // The sink stops asking, so the source never runs dry: the loop ends after half a second.
  harness.env().taskScheduler().scheduleDelayedTask(
      500'000, [](void* done) { *static_cast<std::atomic<char>*>(done) = 1; }, harness.doneFlag());
  auto* sink = H264DecoderSink::createNew(harness.env(), 500000, &harness.context.statistics);
  testing::internal::CaptureStderr();
  harness.Play(sink, units, [&](size_t index) { delivered = index + 1; });
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Video Decoder creation failed\n");
  EXPECT_GE(delivered, 2u);  // both parameter sets
  EXPECT_LE(delivered, first_slice + 1);
  EXPECT_EQ(Presented(), 0);
}

// A camera can make every frame bad in the same way. Each diagnostic the sinks print about a
// frame is printed for the first such frame; while the clock stands still the rest are only
// counted, and the sink's close prints the count.
TEST(VideoSinks, AFloodOfBadFramesPrintsTheFirstLineAndTheCountAtTheClose) {
  const std::vector<Bytes> images = kit_test::SplitJpegImages(ReadFixture("fields.mjpeg"));
  ASSERT_EQ(images.size(), 2u);
  struct FloodCase {
    const char* what;
    bool h264;
    std::vector<Unit> units;
    std::string said;
  };
  std::vector<FloodCase> cases;
  {
    Bytes over = images[0];
    over.resize(100'000 + 10, 0);
    cases.push_back({"images over the receive buffer", false, std::vector<Unit>(100, {over}),
                     "MjpegDecoderSink::afterGettingFrame1(): The input frame data was too large "
                     "for our spcified maximum payload size (100000).  10 bytes of trailing data "
                     "was dropped!\n"
                     "Lumivo frames cut to the receive buffer: 99 more in 0.0 s (100 in all)\n"});
  }
  {
    std::vector<Unit> units = {{images[0]}, {images[1]}};
    units.insert(units.end(), 100, Unit{Bytes(500, 0x55)});
    cases.push_back({"frames the decoder refuses", false, units,
                     "error\nLumivo frames the decoder refused: 99 more in 0.0 s (100 in all)\n"});
  }
  {
    Bytes sps(2000, 0x11);
    sps[0] = 0x67;
    cases.push_back({"parameter sets over the limit", true, std::vector<Unit>(100, {sps}),
                     "H264DecoderSink: parameter set of 2004 bytes refused\n"
                     "Lumivo parameter sets refused: 99 more in 0.0 s (100 in all)\n"});
  }
  platform::SetManualClock(true);
  for (const FloodCase& c : cases) {
    SCOPED_TRACE(c.what);
    SinkHarness harness;
    VideoDecoderSink* sink =
        c.h264 ? static_cast<VideoDecoderSink*>(
                     H264DecoderSink::createNew(harness.env(), 500000, &harness.context.statistics))
               : MjpegDecoderSink::createNew(harness.env(), 100'000, &harness.context.statistics);
    ASSERT_NE(sink, nullptr);
    testing::internal::CaptureStderr();
    harness.Play(sink, c.units);
    // The decoder library's own lines ("[mjpeg @ ...] ...") are limited apart (the kit's tests).
    std::istringstream captured(testing::internal::GetCapturedStderr());
    std::string said;
    for (std::string line; std::getline(captured, line);) {
      if (!line.starts_with("[")) said += line + "\n";
    }
    EXPECT_EQ(said, c.said);
  }
  platform::SetManualClock(false);
}

// The session thread's choice by codec name, with the SDP's out-of-band configuration.
TEST(AttachVideoSink, PicksTheSinkByCodecNameAndHandsItTheSdpConfiguration) {
  const std::vector<Unit> h264 = FirstClip();
  std::vector<Unit> mpeg4;
  for (const Bytes& frame : kit_test::SplitMpeg4Frames(ReadFixture("small.m4v"))) {
    mpeg4.push_back({frame});
  }
  std::string config;
  for (size_t i = 0; i < kit_test::FindVopStart(mpeg4[0].bytes); ++i) {
    static const char kDigits[] = "0123456789abcdef";
    config += kDigits[mpeg4[0].bytes[i] >> 4];
    config += kDigits[mpeg4[0].bytes[i] & 15];
  }
  mpeg4[0].bytes.erase(mpeg4[0].bytes.begin(),
                       mpeg4[0].bytes.begin() + kit_test::FindVopStart(mpeg4[0].bytes));
  const std::string sprop = rtsp::Base64Encode(FindType(h264, 7).bytes) + "," +
                            rtsp::Base64Encode(FindType(h264, 8).bytes);
  struct Case {
    std::string media;  // the video m= section and its attributes
    std::vector<Unit> units;
    uint8_t codec;
    int presented;
  };
  const Case cases[] = {
      {"m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n"
       "a=fmtp:96 packetization-mode=1;sprop-parameter-sets=" +
           sprop + "\r\n",
       WithoutParameterSets(h264), kVideoCodecH264, 3},
      {"m=video 0 RTP/AVP 96\r\na=rtpmap:96 MP4V-ES/90000\r\na=fmtp:96 config=" + config + "\r\n",
       mpeg4, kVideoCodecMpeg4, 3},
      {"m=video 0 RTP/AVP 96\r\na=rtpmap:96 H263-1998/90000\r\n", {}, kCodecNone, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.media);
    SinkHarness harness;
    const std::string sdp = "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=camera\r\nt=0 0\r\n" + c.media +
                            "m=audio 0 RTP/AVP 8\r\na=rtpmap:8 PCMA/8000\r\n";
    MediaSession* session = MediaSession::createNew(harness.env(), sdp.c_str());
    ASSERT_NE(session, nullptr);
    MediaSubsession* video = session->subsession(0);
    MediaSubsession* audio = session->subsession(1);
    video->setReadSource(
        video_test::ScriptedSource::createNew(harness.env(), c.units, harness.doneFlag()), nullptr);
    std::atomic<char> audio_done{0};
    audio->setReadSource(video_test::ScriptedSource::createNew(harness.env(), {}, &audio_done),
                         nullptr);
    AttachedMediaSink attached = AttachVideoSink(harness.env(), *video, harness.context);
    EXPECT_EQ(attached.sink != nullptr, c.presented > 0);
    EXPECT_EQ(video->sink, attached.sink);
    EXPECT_EQ(AttachVideoSink(harness.env(), *audio, harness.context).sink, nullptr);
    EXPECT_EQ(harness.context.statistics.videoCodec.load(), c.codec);
    if (attached.sink != nullptr) harness.RunLoop();
    EXPECT_EQ(Presented(), c.presented);
    EXPECT_EQ(harness.context.currentPicture.load() != nullptr, c.presented > 0);
    DetachMediaSink(*video, attached, harness.context);
    EXPECT_EQ(harness.context.currentPicture.load(), nullptr);
    EXPECT_EQ(video->sink, nullptr);
    Medium::close(session);
  }
}

TEST(VideoSinks, RefuseUnusableBufferSizes) {
  SinkHarness harness;
  EXPECT_EQ(H264DecoderSink::createNew(harness.env(), 4, nullptr), nullptr);
  EXPECT_EQ(Mpeg4ESDecoderSink::createNew(harness.env(), 0, nullptr), nullptr);
  EXPECT_EQ(MjpegDecoderSink::createNew(harness.env(), 0x7fffffff, nullptr), nullptr);
}

}  // namespace
