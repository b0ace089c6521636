// The camera viewer's RTSP operations: codec choice, delivery after packet loss, the
// Authorization header, the challenge it accepts, TEARDOWN, and whole exchanges.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "camera_viewer/rtsp_changes/lumivo_operations.h"
#include "camera_viewer/rtsp_changes/rtsp_changes.h"
#include "rtsp/media_session.h"
#include "rtsp/payload_sources.h"
#include "rtsp/rtsp_client.h"
#include "rtsp/tests/scripted_server.h"

namespace {

using rtsp_test::ScriptedServer;

// Exercises the operations in three ways: called directly on a LumivoRtspOperations, through
// sources that are handed packets built here, and through a client talking to a ScriptedServer.
// The fixture gives each test its own scheduler and an environment with the operations installed,
// and captures the environment's error stream in memory. In the delivery tests a Reader asks for a
// frame first, the packets follow, and RunUntil turns the event loop until the Reader has what it
// wants or the time bound passes. Because both endings look alike to the loop, the tests check the
// number of frames before they index them.
class OperationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scheduler_.reset(BasicTaskScheduler::createNew());
    ASSERT_NE(scheduler_, nullptr);
    env_ = BasicUsageEnvironment::createNew(*scheduler_);
    // open_memstream allocates the buffer and keeps errorText_ and errorSize_ up to date only at a
    // flush or close, so neither may be read before one of these.
    errors_ = open_memstream(&errorText_, &errorSize_);
    env_->setErrorStream(errors_);
    InstallLumivoRtspChanges(*env_);
  }
  void TearDown() override {
    // The order matters: media are closed while their environment exists, the environment is
    // reclaimed while its error stream is still open, and the stream is closed before its buffer
    // is freed, since fclose may still write to it.
    for (Medium* medium : media_) Medium::close(medium);
    EXPECT_TRUE(env_->reclaim());
    std::fclose(errors_);
    std::free(errorText_);
  }
  // Returns everything printed since SetUp. The flush brings the pointer and size up to date; the
  // buffer may move on later writes, so a copy is returned.
  std::string ErrorStream() {
    std::fflush(errors_);
    return std::string(errorText_, errorSize_);
  }
  // Hands a medium to TearDown for closing and returns it, so creation and registration fit in one
  // expression. Null passes through unregistered. A medium that the test closes itself must not be
  // registered, or TearDown would close it a second time.
  template <typename T>
  T* Keep(T* medium) {
    // Inserting at the front makes TearDown close the newest medium first.
    if (medium != nullptr) media_.insert(media_.begin(), medium);
    return medium;
  }
  // Runs the loop until `done` or a bound of two seconds.
  void RunUntil(std::atomic<char>& done) {
    // The timer callback is a captureless lambda, so the flag can reach it only through the data
    // pointer.
    struct Bound {
      std::atomic<char>* flag;
    } bound{&done};
    // The delay is in microseconds. The timer sets the same flag as a normal finish, so the caller
    // must look at its results to tell the two apart.
    TaskToken token = scheduler_->scheduleDelayedTask(
        2000000, [](void* data) { *static_cast<Bound*>(data)->flag = 1; }, &bound);
    scheduler_->doEventLoop(&done);
    // Without this, a timer still pending after an early finish would later write through a
    // pointer to this call's dead stack frame.
    scheduler_->unscheduleDelayedTask(token);
  }

  std::unique_ptr<BasicTaskScheduler> scheduler_;
  // A raw pointer because the environment is not deleted but given up through reclaim() in
  // TearDown; scheduler_ lives on until the fixture is destroyed.
  BasicUsageEnvironment* env_ = nullptr;
  std::vector<Medium*> media_;
  FILE* errors_ = nullptr;
  char* errorText_ = nullptr;
  size_t errorSize_ = 0;
};

// ---------------------------------------------------------------------------------------
// Codec choice

TEST_F(OperationsTest, CodecChoiceAndItsResultMessages) {
  // One SDP encoding name with the offset passed to initiate(), and what must come out: a source
  // of the given MIME type, or none and a message.
  struct Case {
    char const* codec;
    int offset;
    char const* mime;     // of the source made, or nullptr for none
    char const* message;  // result message after a failure; nullptr: left as it was
  };
  // X-UNHEARD-OF shows what the offset decides: with -1 the unknown name is refused, with 0 it
  // gives a plain octet-stream source. MPA-ROBUST fails too, but without setting a message.
  constexpr Case kCases[] = {
      {"MP4V-ES", -1, "video/MP4V-ES", ""},
      {"H264", -1, "video/H264", ""},
      {"JPEG", -1, "video/JPEG", ""},
      {"PCMU", -1, "audio/PCMU", ""},
      {"G726-32", -1, "audio/G726-32", ""},
      {"AC3", -1, nullptr, "Failed to create read source"},
      {"H263-1998", -1, nullptr, "Failed to create read source"},
      {"MPA-ROBUST", -1, nullptr, nullptr},
      {"X-UNHEARD-OF", -1, nullptr, "RTP payload format unknown or not supported"},
      {"X-UNHEARD-OF", 0, "application/octet-stream", ""},
      // Encoding names are case-insensitive in SDP (RFC 4566, 6); the session upper-cases them.
      {"h264", -1, "video/H264", ""},
  };
  for (Case const& c : kCases) {
    SCOPED_TRACE(std::string(c.codec) + " offset " + std::to_string(c.offset));
    // The media type follows the expected MIME type. A null one is replaced by an empty string
    // before strncmp, so rows without a source, AC3 among them, are described as video.
    std::string sdp = std::string("v=0\r\nm=") +
                      (std::strncmp(c.mime ? c.mime : "", "audio", 5) == 0 ? "audio" : "video") +
                      " 0 RTP/AVP 96\r\na=rtpmap:96 " + c.codec + "/90000\r\n";
    MediaSession* session = MediaSession::createNew(*env_, sdp.c_str());
    ASSERT_NE(session, nullptr);
    MediaSubsession* subsession = session->subsession(0);
    env_->setResultMsg("");
    // The marker text distinguishes a message left alone from one that initiate() cleared or
    // replaced.
    if (c.message == nullptr) env_->setResultMsg("untouched");
    bool ok = subsession->initiate(c.offset);
    EXPECT_EQ(ok, c.mime != nullptr);
    if (c.mime != nullptr) {
      ASSERT_NE(subsession->readSource(), nullptr);
      EXPECT_STREQ(subsession->readSource()->MIMEtype(), c.mime);
      EXPECT_NE(subsession->rtpSource(), nullptr);
      EXPECT_NE(subsession->rtcpInstance(), nullptr);
      // The RTP port must be even, as RTP by convention takes the even port of a pair and RTCP the
      // odd one above it.
      EXPECT_NE(subsession->clientPortNum() % 2, 1);
    } else {
      EXPECT_EQ(subsession->readSource(), nullptr);
      // A failed initiate() must leave nothing half made: no source, no socket and a client port
      // of 0.
      EXPECT_EQ(subsession->rtpSocketNum(), -1);
      EXPECT_EQ(subsession->clientPortNum(), 0);
      EXPECT_STREQ(env_->getResultMsg(), c.message ? c.message : "untouched");
    }
    Medium::close(session);
  }
}

// ---------------------------------------------------------------------------------------
// Delivery

std::vector<uint8_t> RtpPacket(uint16_t seq, uint32_t timestamp, bool marker,
                               std::vector<uint8_t> const& payload) {
  // clang-format off
  std::vector<uint8_t> packet = {
      0x80, static_cast<uint8_t>((marker ? 0x80 : 0) | 96),
      static_cast<uint8_t>(seq >> 8), static_cast<uint8_t>(seq),
      static_cast<uint8_t>(timestamp >> 24), static_cast<uint8_t>(timestamp >> 16),
      static_cast<uint8_t>(timestamp >> 8), static_cast<uint8_t>(timestamp),
      0x12, 0x34, 0x56, 0x78,
  };
  // clang-format on
  for (uint8_t byte : payload) packet.push_back(byte);
  // The result is a 12-byte RTP header, version 2 without CSRC entries or extension, followed by
  // the payload. Sequence number 2 and timestamp 3000 become 00 02 and 00 00 0b b8. The SSRC is
  // the same in every packet, so a receiver sees a single sender.
  return packet;
}

// Pulls frames from a source one at a time and records each with its loss report. Set source and
// want, then call Ask() once; AfterFrame asks again until want frames are stored, then sets done.
// The source holds a pointer to this object while a request is pending, so it must stay in place
// until done.
struct Reader {
  FramedSource* source = nullptr;
  // Every request reuses this buffer. The fill makes bytes that the source counted but did not
  // write stand out in a comparison.
  std::vector<uint8_t> buffer = std::vector<uint8_t>(4096, 0xee);
  std::vector<std::vector<uint8_t>> frames;
  std::vector<int> loss;
  size_t want = 0;
  // Atomic because the event loop's watch variable has that type; RunUntil takes its address.
  std::atomic<char> done{0};

  void Ask() {
    source->getNextFrame(buffer.data(), static_cast<unsigned>(buffer.size()), AfterFrame, this,
                         nullptr, nullptr);
  }
  // Static so that it can serve as a plain callback; the Reader comes back through data.
  static void AfterFrame(void* data, unsigned size, unsigned, struct timeval, unsigned) {
    auto* reader = static_cast<Reader*>(data);
    // The copy must be made before the next Ask(), which lets the source overwrite the buffer.
    reader->frames.emplace_back(reader->buffer.begin(), reader->buffer.begin() + size);
    // Read inside the callback, because packets taken for the next frame store their own report in
    // the same field.
    reader->loss.push_back(reader->source->fPacketLossPreceded);
    if (reader->frames.size() < reader->want) {
      reader->Ask();
    } else {
      reader->done = 1;
    }
  }
};

TEST_F(OperationsTest, FramesWithLostFragmentsAreDeliveredWithTheGap) {
  // FU-A fragments of one IDR slice (NAL header 0x65): FU indicator 0x7c, FU header
  // S/E bits with type 5.
  struct Case {
    char const* name;
    // Counted from 1, like the sequence numbers. The value 6 matches none of the five packets, so
    // it drops nothing and selects the FU-B replacement instead.
    std::vector<uint16_t> lost;  // of the packets below
    // The leading 0x65 is in no packet of the fragmented frame: it is rebuilt from the start
    // fragment as the top three bits of 0x7c, 0x60, joined with type 5. Without the start fragment
    // there is nothing to rebuild it from, and the frame is only a2 a3 a4.
    std::vector<uint8_t> frame;
    int lossAtDelivery;
  };
  // Packets: 1 single NAL (a whole frame), then 2 start, 3 middle, 4 middle, 5 end.
  std::vector<std::vector<uint8_t>> packets = {
      RtpPacket(1, 0, true, {0x67, 0x01}),           RtpPacket(2, 3000, false, {0x7c, 0x85, 0xa1}),
      RtpPacket(3, 3000, false, {0x7c, 0x05, 0xa2}), RtpPacket(4, 3000, false, {0x7c, 0x05, 0xa3}),
      RtpPacket(5, 3000, true, {0x7c, 0x45, 0xa4}),
  };
  // Case 6 replaces packet 4 by an FU-B, which this receiver rejects.
  std::vector<uint8_t> const unusable = RtpPacket(4, 3000, false, {0x7d, 0x05, 0x00, 0x01, 0xa3});
  Case const cases[] = {
      {"nothing lost", {}, {0x65, 0xa1, 0xa2, 0xa3, 0xa4}, 0},
      {"middle lost, end not after loss", {3}, {0x65, 0xa1, 0xa3, 0xa4}, 1},
      {"middle lost just before the end", {4}, {0x65, 0xa1, 0xa2, 0xa4}, 1},
      {"start lost", {2}, {0xa2, 0xa3, 0xa4}, 1},
      {"middle unusable (FU-B) before the end", {6}, {0x65, 0xa1, 0xa2, 0xa4}, 1},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    auto* source = Keep(H264VideoRTPSource::createNew(*env_, -1, 96));
    // Keeps short the time the source waits for a missing sequence number before giving it up, so
    // a gap is settled well within RunUntil's bound.
    source->setPacketReorderingThresholdTime(5000);
    Reader reader;
    reader.source = source;
    reader.want = 2;
    reader.Ask();
    // The replacement carries sequence number 4 like the packet it stands in for. The numbers
    // therefore run without a gap, and the missing a3 comes from the rejected payload alone.
    bool replaceByUnusable = std::find(c.lost.begin(), c.lost.end(), 6) != c.lost.end();
    for (size_t i = 0; i < packets.size(); ++i) {
      // The index is from 0 and the list from 1, hence i + 1: a lost value of 3 skips packets[2].
      if (std::find(c.lost.begin(), c.lost.end(), i + 1) != c.lost.end()) continue;
      source->handleIncomingPacket(replaceByUnusable && i == 3 ? unusable : packets[i]);
    }
    RunUntil(reader.done);
    ASSERT_EQ(reader.frames.size(), 2u);
    // The first packet of a source counts as preceded by loss.
    EXPECT_EQ(reader.frames[0], (std::vector<uint8_t>{0x67, 0x01}));
    EXPECT_EQ(reader.loss[0], 1);
    EXPECT_EQ(reader.frames[1], c.frame);
    EXPECT_EQ(reader.loss[1], c.lossAtDelivery);
  }
}

TEST_F(OperationsTest, AggregationPacketsGiveOneNalUnitPerFrame) {
  auto* source = Keep(H264VideoRTPSource::createNew(*env_, -1, 96));
  Reader reader;
  reader.source = source;
  // Two frames come from the first packet and one from the second. In the first, size 00 02 takes
  // 67 42 and size 00 01 takes 68, although both units share one RTP packet and timestamp.
  reader.want = 3;
  reader.Ask();
  // STAP-A: two NAL units with 16-bit sizes; then a size that runs past the packet.
  source->handleIncomingPacket(
      RtpPacket(10, 0, true, {0x78, 0x00, 0x02, 0x67, 0x42, 0x00, 0x01, 0x68}));
  // The size field says 9 but only two bytes follow, so the unit is cut to 06 05 instead of being
  // read past the packet's end.
  source->handleIncomingPacket(RtpPacket(11, 3000, true, {0x78, 0x00, 0x09, 0x06, 0x05}));
  RunUntil(reader.done);
  ASSERT_EQ(reader.frames.size(), 3u);
  EXPECT_EQ(reader.frames[0], (std::vector<uint8_t>{0x67, 0x42}));
  EXPECT_EQ(reader.frames[1], (std::vector<uint8_t>{0x68}));
  EXPECT_EQ(reader.frames[2], (std::vector<uint8_t>{0x06, 0x05}));
}

TEST_F(OperationsTest, JpegFragmentsBecomeOneJfifPicture) {
  auto* source = Keep(JPEGVideoRTPSource::createNew(*env_, -1, 96, 90000, 0, 0));
  Reader reader;
  reader.source = source;
  reader.want = 1;
  reader.Ask();
  // Type 1, Q 50 (tables made from Q), 64x48; the second fragment at offset 2.
  source->handleIncomingPacket(RtpPacket(1, 0, false, {0, 0, 0, 0, 1, 50, 8, 6, 0x11, 0x22}));
  // The fragment offset 2 continues after the two data bytes of the first packet, and the marker
  // bit ends the picture. The eight bytes before the data are the RTP JPEG header, which must not
  // appear in the frame; its 8 and 6 count blocks of 8 pixels.
  source->handleIncomingPacket(RtpPacket(2, 0, true, {0, 0, 0, 2, 1, 50, 8, 6, 0x33}));
  RunUntil(reader.done);
  ASSERT_EQ(reader.frames.size(), 1u);
  std::vector<uint8_t> const& jpeg = reader.frames[0];
  // Guards the reads below: the first two bytes and the last five must exist. It also shows that
  // headers were added, since the packets carry just three data bytes.
  ASSERT_GT(jpeg.size(), 20u);
  EXPECT_EQ(jpeg[0], 0xff);
  EXPECT_EQ(jpeg[1], 0xd8);
  // Five bytes are the three data bytes, joined in offset order, and the end-of-image marker ff
  // d9, which the packets do not contain.
  std::vector<uint8_t> tail(jpeg.end() - 5, jpeg.end());
  EXPECT_EQ(tail, (std::vector<uint8_t>{0x11, 0x22, 0x33, 0xff, 0xd9}));
}

TEST_F(OperationsTest, JpegTablesSentOnceServeLaterPictures) {
  auto* source = Keep(JPEGVideoRTPSource::createNew(*env_, -1, 96, 90000, 0, 0));
  Reader reader;
  reader.source = source;
  reader.want = 2;
  reader.Ask();
  // Q 255: the first picture carries one 8-bit table (64 bytes), the second a zero length.
  std::vector<uint8_t> first = {0, 0, 0, 0, 1, 255, 8, 6, 0, 0, 0, 64};
  // The values 1 to 64 differ from each other, so a table that was shifted or partly copied would
  // change the headers.
  for (int i = 0; i < 64; ++i) first.push_back(static_cast<uint8_t>(i + 1));
  first.push_back(0x44);
  source->handleIncomingPacket(RtpPacket(1, 0, true, first));
  source->handleIncomingPacket(
      RtpPacket(2, 3000, true, {0, 0, 0, 0, 1, 255, 8, 6, 0, 0, 0, 0, 0x55}));
  RunUntil(reader.done);
  ASSERT_EQ(reader.frames.size(), 2u);
  // The same headers, then each picture's own data.
  ASSERT_EQ(reader.frames[0].size(), reader.frames[1].size());
  // The last three bytes are left out: one data byte, which differs between the pictures, and the
  // two-byte end marker. Equality of the rest shows that the second picture, which sent no table,
  // got the first one's.
  EXPECT_TRUE(
      std::equal(reader.frames[0].begin(), reader.frames[0].end() - 3, reader.frames[1].begin()));
  EXPECT_EQ(reader.frames[1][reader.frames[1].size() - 3], 0x55);
}

// ---------------------------------------------------------------------------------------
// Authentication

constexpr char kClientNonce[] = "0a4f113b0a4f113b0a4f113b0a4f113b";

TEST_F(OperationsTest, AuthorizationHeaderBytes) {
  // One authenticator state and method with the exact header line expected. The optional fields
  // decide the form: no nonce gives Basic, and qop decides whether cnonce, nc and qop appear.
  struct Case {
    char const* user;
    char const* realm;
    char const* password;
    char const* nonce;  // nullptr: Basic
    char const* method;
    bool qop;
    char const* opaque;
    char const* expected;  // responses computed with RFC 2617's formulas, digest URI "/"
  };
  Case const cases[] = {
      {"admin", "Cam Realm", "s3cret", "0123456789abcdef", "DESCRIBE", true,
       "5ccc069c403ebaf9f0171e9517f40e41",
       "Authorization: Digest username=\"admin\", realm=\"Cam Realm\", "
       "nonce=\"0123456789abcdef\", uri=\"/\", cnonce=\"0a4f113b0a4f113b0a4f113b0a4f113b\", "
       "nc=00000001, response=\"8c79bbf26711a0b16cbdf0e901977348\", qop=\"auth\", "
       "opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"\r\n"},
      {"admin", "Cam Realm", "s3cret", "0123456789abcdef", "PLAY", true, nullptr,
       "Authorization: Digest username=\"admin\", realm=\"Cam Realm\", "
       "nonce=\"0123456789abcdef\", uri=\"/\", cnonce=\"0a4f113b0a4f113b0a4f113b0a4f113b\", "
       "nc=00000001, response=\"ab5b4a5f788d577119cf197c12dc840d\", qop=\"auth\"\r\n"},
      {"user", "GStreamer RTSP Server", "pass", "a1b2c3d4e5f60718", "DESCRIBE", false, "xyz",
       "Authorization: Digest username=\"user\", realm=\"GStreamer RTSP Server\", "
       "nonce=\"a1b2c3d4e5f60718\", uri=\"/\", response=\"5cb5e8424021bafff76a4c83364a4411\", "
       "opaque=\"xyz\"\r\n"},
      {"user", "GStreamer RTSP Server", "pass", "a1b2c3d4e5f60718", "SETUP", false, nullptr,
       "Authorization: Digest username=\"user\", realm=\"GStreamer RTSP Server\", "
       "nonce=\"a1b2c3d4e5f60718\", uri=\"/\", response=\"37f9c4fadb0407e4f688152b1e12d8e1\"\r\n"},
      {"admin", "Cam Realm", "s3cret", nullptr, "DESCRIBE", false, nullptr,
       "Authorization: Basic YWRtaW46czNjcmV0\r\n"},
  };
  LumivoRtspOperations operations;
  RTSPClient* client = Keep(RTSPClient::createNew(*env_));
  for (Case const& c : cases) {
    Authenticator authenticator(c.user, c.password);
    authenticator.setRealm(c.realm);
    // Optional values are set only when the row has them, since an absent value and an empty one
    // need not mean the same.
    if (c.nonce != nullptr) authenticator.setNonce(std::string(c.nonce));
    if (c.qop) authenticator.setQop(std::string("auth"));
    if (c.opaque != nullptr) authenticator.setOpaque(std::string(c.opaque));
    // A fixed value in place of the random one makes the response reproducible. It shows up only
    // in the rows with qop; the other forms do not use it.
    authenticator.setClientNonce(kClientNonce);
    // The URL has a path on purpose: the expected headers still say uri="/", so neither the header
    // nor the response may depend on it.
    EXPECT_EQ(operations.createAuthenticatorString(*client, &authenticator, c.method,
                                                   "rtsp://10.1.1.1/some/path"),
              c.expected);
  }
  // No realm (no challenge yet), or no credentials: no header.
  Authenticator noRealm("a", "b");
  EXPECT_EQ(operations.createAuthenticatorString(*client, &noRealm, "DESCRIBE", "/"), "");
  // The realm is set here so that the missing password is the only reason for the empty result.
  Authenticator noPassword("a", nullptr);
  noPassword.setRealm(std::string("r"));
  EXPECT_EQ(operations.createAuthenticatorString(*client, &noPassword, "DESCRIBE", "/"), "");
  EXPECT_EQ(operations.createAuthenticatorString(*client, nullptr, "DESCRIBE", "/"), "");
}

TEST_F(OperationsTest, ChallengesAcceptedAndPreferred) {
  // A status and header block with the values the authenticator must hold afterwards. In a row
  // with a realm, a null nonce or opaque means that the value must be absent.
  struct Case {
    char const* name;
    unsigned status;
    char const* headers;
    char const* realm;  // nullptr: the authenticator stays unfilled
    char const* nonce;
    char const* opaque;
    bool qop;
  };
  // The rows end their lines with CR LF, LF alone or CR alone, and each must separate headers. A
  // Digest challenge that cannot be answered, for its algorithm, its qop or a missing nonce, must
  // leave no trace: with a Basic line beside it the realm is B and the nonce stays unset, without
  // one nothing is filled in.
  constexpr Case kCases[] = {
      {"the classic order", 401,
       "CSeq: 2\r\nWWW-Authenticate: Digest realm=\"R\", qop=\"auth\", nonce=\"N\", "
       "opaque=\"O\"\r\n\r\n",
       "R", "N", "O", true},
      {"any order and case, no opaque", 401,
       "www-authenticate: DIGEST Nonce=\"N\",REALM=\"R\",QOP=\"auth,auth-int\"\n", "R", "N",
       nullptr, true},
      {"realm and nonce only (the test server's form)", 401,
       "WWW-Authenticate: Digest realm=\"GStreamer RTSP Server\", nonce=\"0123456789abcdef\"\r\n",
       "GStreamer RTSP Server", "0123456789abcdef", nullptr, false},
      {"Digest preferred over a following Basic", 401,
       "WWW-Authenticate: Digest realm=\"D\", nonce=\"N\"\r\nWWW-Authenticate: Basic "
       "realm=\"B\"\r\n",
       "D", "N", nullptr, false},
      {"Digest preferred over an earlier Basic", 401,
       "WWW-Authenticate: Basic realm=\"B\"\rWWW-Authenticate: Digest realm=\"D\", nonce=\"N\"\r",
       "D", "N", nullptr, false},
      {"Basic alone", 401, "WWW-Authenticate: Basic realm=\"B\"\r\n", "B", nullptr, nullptr, false},
      {"Digest of another algorithm falls back to Basic", 401,
       "WWW-Authenticate: Digest realm=\"D\", nonce=\"N\", algorithm=SHA-256\r\n"
       "WWW-Authenticate: Basic realm=\"B\"\r\n",
       "B", nullptr, nullptr, false},
      {"auth-int only", 401,
       "WWW-Authenticate: Digest realm=\"D\", nonce=\"N\", qop=\"auth-int\"\r\n", nullptr, nullptr,
       nullptr, false},
      {"no nonce", 401, "WWW-Authenticate: Digest realm=\"D\"\r\n", nullptr, nullptr, nullptr,
       false},
      {"after the empty line", 401, "CSeq: 1\r\n\r\nWWW-Authenticate: Basic realm=\"B\"\r\n",
       nullptr, nullptr, nullptr, false},
      {"not a 401", 403, "WWW-Authenticate: Basic realm=\"B\"\r\n", nullptr, nullptr, nullptr,
       false},
  };
  LumivoRtspOperations operations;
  RTSPClient* client = Keep(RTSPClient::createNew(*env_));
  for (Case const& c : kCases) {
    SCOPED_TRACE(c.name);
    // A new authenticator for each row, so values from an earlier challenge cannot satisfy a later
    // check.
    Authenticator authenticator("u", "p");
    // A named variable is needed because the operation takes the view by non-const reference and
    // may move it.
    std::string_view cursor = c.headers;
    operations.checkForAuthenticationFailure(*client, c.status, cursor, &authenticator);
    if (c.realm == nullptr) {
      EXPECT_FALSE(authenticator.realm().has_value());
      // With no realm expected there is nothing further to compare, and the checks below would
      // dereference empty optionals.
      continue;
    }
    ASSERT_TRUE(authenticator.realm().has_value());
    EXPECT_EQ(*authenticator.realm(), c.realm);
    EXPECT_EQ(authenticator.nonce().has_value(), c.nonce != nullptr);
    if (c.nonce != nullptr) {
      EXPECT_EQ(*authenticator.nonce(), c.nonce);
      EXPECT_EQ(authenticator.clientNonce().size(), 32u);
    }
    EXPECT_EQ(authenticator.opaque().has_value(), c.opaque != nullptr);
    if (c.opaque != nullptr) {
      EXPECT_EQ(*authenticator.opaque(), c.opaque);
    }
    // Only presence is compared. For the offer "auth,auth-int" this shows that a list containing
    // auth is accepted.
    EXPECT_EQ(authenticator.qop().has_value(), c.qop);
  }
}

TEST_F(OperationsTest, EveryChallengeGetsAFreshClientNonce) {
  LumivoRtspOperations operations;
  RTSPClient* client = Keep(RTSPClient::createNew(*env_));
  Authenticator authenticator("u", "p");
  std::string_view cursor = "WWW-Authenticate: Digest realm=\"R\", nonce=\"N\"\r\n";
  operations.checkForAuthenticationFailure(*client, 401, cursor, &authenticator);
  // Copied into a string of its own, because the second challenge replaces the value in the
  // authenticator.
  std::string first = authenticator.clientNonce();
  // The view is set anew, as the first call may have moved it past the header.
  cursor = "WWW-Authenticate: Digest realm=\"R\", nonce=\"N2\"\r\n";
  operations.checkForAuthenticationFailure(*client, 401, cursor, &authenticator);
  // With 32 random hexadecimal digits, two equal values by chance are practically impossible.
  EXPECT_NE(first, authenticator.clientNonce());
  EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos);
}

// ---------------------------------------------------------------------------------------
// Exchanges

std::string DescribeReply(std::string const& contentBase, std::string const& sessionControl,
                          std::string const& trackControl) {
  // sessionControl must bring its own line end, so that an empty string adds no line, while
  // trackControl is the bare value. contentBase below follows the first pattern: a whole header
  // line or nothing.
  std::string sdp = "v=0\r\ns=t\r\n" + sessionControl +
                    "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:" + trackControl +
                    "\r\n";
  // The length is taken from the finished SDP, so it stays right for any control values a test
  // passes in.
  return "RTSP/1.0 200 OK\r\nCSeq: {cseq}\r\n" + contentBase +
         "Content-Length: " + std::to_string(sdp.size()) + "\r\n\r\n" + sdp;
}

// The session identifier is looked for again in the TEARDOWN. Channels 0-1 put RTP on channel 0,
// the one the interleaving test sends its packets on.
constexpr char kSetupReply[] =
    "RTSP/1.0 200 OK\r\nCSeq: {cseq}\r\nSession: 5150\r\n"
    "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n\r\n";

TEST_F(OperationsTest, TeardownNamesTheWholeSession) {
  struct Case {
    char const* contentBase;
    char const* sessionControl;
    char const* trackControl;
    char const* expectedURL;  // "{url}" is the request URL
  };
  // The rows cover how the session's URL is found. A relative control is dropped and the base is
  // left, with a slash added when it has none: base .../live with track1 gives .../live/. Without
  // a base the request URL takes its place. An absolute track control gives the session's own URL,
  // so the last row names .../agg, without a slash.
  constexpr Case kCases[] = {
      {"Content-Base: rtsp://127.0.0.1/live/\r\n", "a=control:*\r\n", "stream=0",
       "rtsp://127.0.0.1/live/"},
      {"Content-Base: rtsp://127.0.0.1/live\r\n", "a=control:*\r\n", "track1",
       "rtsp://127.0.0.1/live/"},
      {"", "", "track1", "{url}/"},
      {"Content-Base: rtsp://127.0.0.1/live/\r\n", "a=control:*\r\n",
       "rtsp://127.0.0.1/live/track9", "rtsp://127.0.0.1/live/"},
      {"Content-Base: rtsp://127.0.0.1/live/\r\n", "a=control:rtsp://127.0.0.1/agg\r\n",
       "rtsp://127.0.0.1/agg/track9", "rtsp://127.0.0.1/agg"},
  };
  for (Case const& c : kCases) {
    SCOPED_TRACE(std::string(c.contentBase) + c.trackControl);
    // Two replies for three requests: DESCRIBE and SETUP are answered, TEARDOWN is not, because
    // the client does not wait for a reply to it here.
    ScriptedServer server(
        {{DescribeReply(c.contentBase, c.sessionControl, c.trackControl)}, {kSetupReply}},
        rtsp_test::TestSeed());
    RTSPClient* client = RTSPClient::createNew(*env_);
    // The SDP arrives as an array the caller must release, hence the array form of unique_ptr.
    std::unique_ptr<char[]> sdp(
        client->describeWithPassword(server.url().c_str(), nullptr, nullptr));
    ASSERT_NE(sdp, nullptr) << env_->getResultMsg();
    MediaSession* session = MediaSession::createNew(*env_, sdp.get());
    ASSERT_NE(session, nullptr);
    MediaSubsession* video = session->subsession(0);
    // The last argument asks for RTP over the RTSP connection, which fits the interleaved
    // transport in the scripted reply.
    ASSERT_TRUE(client->setupMediaSubsession(*video, false, true)) << env_->getResultMsg();
    ASSERT_TRUE(client->teardownMediaSubsession(*video)) << env_->getResultMsg();
    // The identifier is gone as soon as the request is sent. This makes the second call below fail
    // locally, and the count of three requests confirms that it sent nothing.
    EXPECT_FALSE(video->hasSessionId());
    // Without a session, nothing is sent.
    EXPECT_FALSE(client->teardownMediaSubsession(*video));
    EXPECT_STREQ(env_->getResultMsg(), "No RTSP session is currently in progress\n");
    // Wait (bounded) for the server to read the TEARDOWN.
    for (int i = 0; i < 500 && server.requests().size() < 3; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    server.Stop();
    std::vector<std::string> requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    std::string expectedURL = c.expectedURL;
    // The server's URL is known only at run time. The marker is five characters long, so "{url}/"
    // becomes the URL followed by a slash.
    if (expectedURL.rfind("{url}", 0) == 0) expectedURL = server.url() + expectedURL.substr(5);
    EXPECT_EQ(requests[2].substr(0, requests[2].find("\r\n")),
              "TEARDOWN " + expectedURL + " RTSP/1.0");
    EXPECT_NE(requests[2].find("Session: 5150\r\n"), std::string::npos);
    Medium::close(session);
    Medium::close(client);
  }
}

TEST_F(OperationsTest, DigestRetryAfterA401AndOnlyOneRetry) {
  // Basic comes first and the Digest parameters are in an unusual order, so the retry shows both
  // the preference and the free order in a full exchange.
  std::string challenge =
      "RTSP/1.0 401 Unauthorized\r\nCSeq: {cseq}\r\n"
      "WWW-Authenticate: Basic realm=\"cam\"\r\n"
      "WWW-Authenticate: Digest qop=\"auth\", nonce=\"f00dcafe\", realm=\"cam\", "
      "opaque=\"op42\"\r\n\r\n";
  struct Case {
    char const* name;
    bool accepted;
  };
  for (Case const c : {Case{"accepted", true}, Case{"refused", false}}) {
    SCOPED_TRACE(c.name);
    std::vector<ScriptedServer::Step> steps = {{challenge}};
    // In the refused case the server repeats the challenge, which must end the attempt rather than
    // start another.
    steps.push_back({c.accepted ? DescribeReply("", "", "t") : challenge});
    steps.push_back({challenge});  // a third DESCRIBE must not come
    ScriptedServer server(steps, rtsp_test::TestSeed());
    // Verbosity makes the client print its traffic to the captured stream, which the checks after
    // the loop depend on.
    RTSPClient* client = RTSPClient::createNew(*env_, /*verbosityLevel=*/1);
    client->setRequestTimeout(2000);
    std::unique_ptr<char[]> sdp(
        client->describeWithPassword(server.url().c_str(), "viewer", "pa55word"));
    EXPECT_EQ(sdp != nullptr, c.accepted) << env_->getResultMsg();
    Medium::close(client);
    server.Stop();
    std::vector<std::string> requests = server.requests();
    // Two requests in both cases: one without credentials and a single retry, whether it is
    // accepted or not.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].find("Authorization:"), std::string::npos);
    std::string const& retry = requests[1];
    // The client nonce is random here, so the header is compared in pieces around it and around
    // the response computed from it.
    EXPECT_NE(retry.find("Authorization: Digest username=\"viewer\", realm=\"cam\", "
                         "nonce=\"f00dcafe\", uri=\"/\", cnonce=\""),
              std::string::npos)
        << retry;
    EXPECT_NE(retry.find("\", nc=00000001, response=\""), std::string::npos);
    EXPECT_NE(retry.find("\", qop=\"auth\", opaque=\"op42\"\r\n"), std::string::npos);
  }
  // Requests and replies were printed, but no credential, challenge or nonce.
  std::string printed = ErrorStream();
  // Proves that traffic was printed at all; otherwise the searches below would succeed on an empty
  // text. The stream holds the output of both rounds.
  EXPECT_NE(printed.find("DESCRIBE"), std::string::npos);
  for (char const* secret : {"pa55word", "f00dcafe", "response=", "op42"}) {
    EXPECT_EQ(printed.find(secret), std::string::npos) << secret;
  }
}

TEST_F(OperationsTest, NoRetryWithoutCredentials) {
  // The second step would answer a retry with success, so a client that tried again would return
  // an SDP and fail the test.
  ScriptedServer server({{"RTSP/1.0 401 Unauthorized\r\nCSeq: {cseq}\r\n"
                          "WWW-Authenticate: Basic realm=\"cam\"\r\n\r\n"},
                         {DescribeReply("", "", "t")}},
                        rtsp_test::TestSeed());
  RTSPClient* client = Keep(RTSPClient::createNew(*env_));
  char* sdp = client->describeWithPassword(server.url().c_str(), nullptr, nullptr);
  EXPECT_EQ(sdp, nullptr);
  EXPECT_STREQ(env_->getResultMsg(), "DESCRIBE failed: 401 Unauthorized");
  server.Stop();
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(OperationsTest, InterleavedPacketsReachTheirSourceAndOtherChannelsAreDrained) {
  // After the PLAY reply: RTP on channel 0 (read), a large frame on channel 6 (set up by
  // nobody), RTP on channel 0 again.
  auto frame = [](uint8_t channel, std::vector<uint8_t> const& bytes) {
    // An interleaved frame is a dollar sign, the channel and a 16-bit length, high byte first,
    // then the data. The 40000-byte frame below has the length bytes 9c 40.
    std::string out = {'$', static_cast<char>(channel), static_cast<char>(bytes.size() >> 8),
                       static_cast<char>(bytes.size() & 0xff)};
    out.append(bytes.begin(), bytes.end());
    return out;
  };
  // The media frames follow the PLAY reply's empty line directly in one piece of text, so the
  // client may receive them together with the reply and must not lose them.
  std::string stream = "RTSP/1.0 200 OK\r\nCSeq: {cseq}\r\nSession: 5150\r\n\r\n" +
                       frame(0, RtpPacket(1, 0, true, {0x67, 0x11})) +
                       frame(6, std::vector<uint8_t>(40000, 0x55)) +
                       frame(0, RtpPacket(2, 3000, true, {0x65, 0x22}));
  ScriptedServer server({{DescribeReply("", "a=control:*\r\n", "t")}, {kSetupReply}, {stream}},
                        rtsp_test::TestSeed());
  RTSPClient* client = RTSPClient::createNew(*env_);
  std::unique_ptr<char[]> sdp(client->describeWithPassword(server.url().c_str(), nullptr, nullptr));
  ASSERT_NE(sdp, nullptr) << env_->getResultMsg();
  MediaSession* session = MediaSession::createNew(*env_, sdp.get());
  ASSERT_NE(session, nullptr);
  MediaSubsession* video = session->subsession(0);
  // Initiated before SETUP, so that the RTP source exists when the channel is assigned to the
  // subsession.
  ASSERT_TRUE(video->initiate(-1)) << env_->getResultMsg();
  ASSERT_TRUE(client->setupMediaSubsession(*video, false, true)) << env_->getResultMsg();
  Reader reader;
  reader.source = video->readSource();
  reader.want = 2;
  // Asked before PLAY, so a request is already waiting when the first packet arrives.
  reader.Ask();
  ASSERT_TRUE(client->playMediaSession(*session)) << env_->getResultMsg();
  RunUntil(reader.done);
  ASSERT_EQ(reader.frames.size(), 2u);
  EXPECT_EQ(reader.frames[0], (std::vector<uint8_t>{0x67, 0x11}));
  EXPECT_EQ(reader.frames[1], (std::vector<uint8_t>{0x65, 0x22}));
  // Sequence numbers 1 and 2 follow each other, so no loss may be counted. If part of the channel
  // 6 frame were left unread, its bytes would be taken for frame headers and the second packet
  // could be missed.
  EXPECT_EQ(video->rtpSource()->receptionStats().packetsLost(), 0u);
  server.Stop();
  // The session goes first, since its source was fed through the client's connection.
  Medium::close(session);
  Medium::close(client);
}

}  // namespace
