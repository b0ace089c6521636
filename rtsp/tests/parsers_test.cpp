// The parsers of outside bytes: replies and interleaved framing, Transport and Session
// headers, SDP, RTP/RTCP headers, base64 and authentication challenges.
#include <gtest/gtest.h>

#include <string>

#include "rtsp/auth_challenge.h"
#include "rtsp/base64.h"
#include "rtsp/rtp_packet.h"
#include "rtsp/rtsp_reply.h"
#include "rtsp/sdp.h"

namespace {

// A view, not a copy: the string must outlive its use. A temporary such as whole.substr(0, cut)
// lasts until the end of the full expression, which covers a parser call made within it.
std::span<const uint8_t> Bytes(std::string const& s) {
  return std::span<const uint8_t>(reinterpret_cast<uint8_t const*>(s.data()), s.size());
}

// The body is exactly the 10 bytes stated, two lines of 5 with their CR LF. Changing it means
// changing Content-Length too.
constexpr char kDescribeReply[] =
    "RTSP/1.0 200 OK\r\n"
    "CSeq: 2\r\n"
    "Content-Base: rtsp://10.0.0.1/live/\r\n"
    "Content-Length: 10\r\n"
    "\r\n"
    "v=0\r\ns=x\r\n";

// The reply may arrive cut anywhere, and no cut may be taken for an error or for a whole reply.
// With the extra "$", whole.size() - 1 is the reply's length, so the longest prefix tried lacks
// just its last byte.
TEST(ReplyParser, EveryPrefixNeedsMoreInputAndTheWholeParses) {
  std::string whole = kDescribeReply;
  whole += "$";  // the start of the next unit stays unread
  for (size_t cut = 0; cut < whole.size() - 1; ++cut) {
    rtsp::StreamUnit unit;
    EXPECT_EQ(rtsp::ParseStreamUnit(Bytes(whole.substr(0, cut)), unit),
              rtsp::ParseStatus::kNeedsMoreInput)
        << "cut at " << cut;
  }
  rtsp::StreamUnit unit;
  ASSERT_EQ(rtsp::ParseStreamUnit(Bytes(whole), unit), rtsp::ParseStatus::kOk);
  // The caller drops this many bytes before it parses again; counting the "$" would lose the start
  // of the next unit.
  EXPECT_EQ(unit.consumed, whole.size() - 1);
  EXPECT_EQ(unit.reply.statusCode, 200u);
  EXPECT_EQ(unit.reply.body, "v=0\r\ns=x\r\n");
  // The name is given in lower case though the reply spells it "Content-Base", so the lookup must
  // ignore case. The ASSERT guards the dereference that follows.
  ASSERT_NE(unit.reply.header("content-base"), nullptr);
  EXPECT_EQ(*unit.reply.header("content-base"), "rtsp://10.0.0.1/live/");
}

// The result must be kCorrupted and not kNeedsMoreInput, since more bytes can't mend these and a
// caller told to read on would wait in vain. The "binary" row shows that four bytes without any
// line end are enough to decide.
TEST(ReplyParser, RejectsWhatNoServerMaySend) {
  struct Case {
    char const* name;
    std::string bytes;
  };
  // The filler alone is as long as the header cap and 20 bytes come before it, so the cap is
  // passed without a blank line ever appearing.
  std::string endless = "RTSP/1.0 200 OK\r\nX: " + std::string(rtsp::kMaxReplyHeaderBytes, 'a');
  Case const cases[] = {
      {"garbage", "HELLO THERE\r\n\r\n"},
      {"binary", std::string("\x01\x02\x03\x04", 4)},
      {"huge Content-Length", "RTSP/1.0 200 OK\r\nContent-Length: 99999999999\r\n\r\n"},
      {"Content-Length over the cap", "RTSP/1.0 200 OK\r\nContent-Length: " +
                                          std::to_string(rtsp::kMaxContentLength + 1) + "\r\n\r\n"},
      {"negative Content-Length", "RTSP/1.0 200 OK\r\nContent-Length: -5\r\n\r\n"},
      {"status not a number", "RTSP/1.0 2x0 OK\r\n\r\n"},
      {"header without end", endless},
  };
  for (Case const& c : cases) {
    rtsp::StreamUnit unit;
    EXPECT_EQ(rtsp::ParseStreamUnit(Bytes(c.bytes), unit), rtsp::ParseStatus::kCorrupted) << c.name;
  }
}

// A frame is "$", a channel byte and a two-byte length, high byte first, then the payload. The
// explicit length 4 keeps the NUL bytes that a plain literal would end at. "abc" is a separate
// literal because a, b and c are hex digits and would be read into the \x03 escape.
TEST(ReplyParser, InterleavedFramesAndTheTunnelReply) {
  // clang-format off
  std::string frames = std::string("$\x01\x00\x03", 4) + "abc" +  // channel 1, 3 bytes
                       std::string("$\x00\x00\x00", 4);           // channel 0, empty
  // clang-format on
  rtsp::StreamUnit unit;
  ASSERT_EQ(rtsp::ParseStreamUnit(Bytes(frames), unit), rtsp::ParseStatus::kOk);
  EXPECT_EQ(unit.kind, rtsp::StreamUnit::Kind::kInterleaved);
  EXPECT_EQ(unit.channel, 1);
  EXPECT_EQ(std::string(unit.payload.begin(), unit.payload.end()), "abc");
  // 4 bytes of header and 3 of payload; the empty frame behind them is left for the next call.
  EXPECT_EQ(unit.consumed, 7u);

  // The tunnel's GET reply announces a body it never sends; it is read without one.
  std::string tunnel = "HTTP/1.0 200 OK\r\nContent-Length: 32767\r\n\r\nRTSP/1.0";
  // With the body expected, the 8 bytes after the blank line would fall short of 32767 and the
  // parser would ask for more.
  ASSERT_EQ(rtsp::ParseStreamUnit(Bytes(tunnel), unit, /*expectBody=*/false),
            rtsp::ParseStatus::kOk);
  EXPECT_EQ(unit.reply.statusCode, 200u);
  // The 8 is the length of "RTSP/1.0", which begins the next unit and must stay unread.
  EXPECT_EQ(unit.consumed, tunnel.size() - 8);
}

// One object takes all the headers in turn, so the checks after each call look at fields which
// that header states.
TEST(TransportHeader, ReadsEachForm) {
  rtsp::TransportHeader t;
  ASSERT_TRUE(rtsp::ParseTransportHeader(
      "RTP/AVP;unicast;client_port=5000-5001;server_port=6970-6971;ssrc=1234", t));
  EXPECT_FALSE(t.multicast);
  EXPECT_EQ(t.serverPortRTP, 6970);
  EXPECT_EQ(t.serverPortRTCP, 6971);
  ASSERT_TRUE(rtsp::ParseTransportHeader("RTP/AVP/TCP;unicast;interleaved=4-5", t));
  EXPECT_TRUE(t.tcp);
  EXPECT_TRUE(t.haveInterleaved);
  EXPECT_EQ(t.interleavedRTP, 4);
  EXPECT_EQ(t.interleavedRTCP, 5);
  ASSERT_TRUE(rtsp::ParseTransportHeader(
      "RTP/AVP;multicast;destination=224.3.0.1;port=5000-5001;ttl=1", t));
  EXPECT_TRUE(t.multicast);
  EXPECT_EQ(t.destination, "224.3.0.1");
  EXPECT_EQ(t.multicastPortRTP, 5000);
  // 70000 doesn't fit a 16-bit port and, below, 300 doesn't fit the single channel byte of an
  // interleaved frame. Both must be refused, not cut down to a wrong number.
  EXPECT_FALSE(rtsp::ParseTransportHeader("RTP/AVP;server_port=70000-70001", t));
  EXPECT_FALSE(rtsp::ParseTransportHeader("RTP/AVP/TCP;interleaved=300-301", t));
  EXPECT_EQ(rtsp::ParseSessionHeader(" 12345678;timeout=60"), "12345678");
}

// The session's c= line serves the media that have none of their own; the third has one and
// overrides it. The second and third have no rtpmap, so their codecs must come from the static
// payload types 0 and 26.
constexpr char kSdp[] =
    "v=0\r\n"
    "o=- 1 1 IN IP4 127.0.0.1\r\n"
    "s=Session streamed\r\n"
    "c=IN IP4 0.0.0.0\r\n"
    "a=control:*\r\n"
    "a=range:npt=0-12.5\r\n"
    "m=video 0 RTP/AVP 96\r\n"
    "a=rtpmap:96 H264/90000\r\n"
    "a=fmtp:96 packetization-mode=1;sprop-parameter-sets=Z0LAHtkDxWhAAAADAEAAAAwDxYuS,aMuMsg==\r\n"
    "a=framesize:96 640-480\r\n"
    "a=control:stream=0\r\n"
    "m=audio 0 RTP/AVP 0\r\n"
    "a=control:stream=1\r\n"
    "m=video 5000 RTP/AVP 26\r\n"
    "c=IN IP4 224.2.0.1/16\r\n"
    "a=x-dimensions:320,240\r\n"
    "a=control:rtsp://10.0.0.1/abs/track3\r\n"
    "m=video 0 RTP/AVP 97\n"  // a bare LF ends a line too
    "a=rtpmap:97 mp4v-es/90000\n"
    "a=fmtp:97 profile-level-id=1;config=000001B001\n";

TEST(Sdp, ReadsSessionAndMedia) {
  auto sdp = rtsp::ParseSdp(kSdp);
  ASSERT_TRUE(sdp.has_value());
  EXPECT_EQ(sdp->controlPath, "*");
  EXPECT_DOUBLE_EQ(sdp->playEndTime, 12.5);
  ASSERT_EQ(sdp->media.size(), 4u);
  struct Expected {
    char const* medium;
    char const* codec;
    unsigned frequency;
    // Empty when the media section has no a=control line, as in the fourth.
    char const* control;
    unsigned width, height;
    char const* address;
  };
  // One row per m= line, in order. Codec names come out in upper case ("mp4v-es" as "MP4V-ES"),
  // sizes are read from both "framesize:96 640-480" and "x-dimensions:320,240", and a missing size
  // is 0 by 0.
  Expected const expected[] = {
      {"video", "H264", 90000, "stream=0", 640, 480, "0.0.0.0"},
      {"audio", "PCMU", 8000, "stream=1", 0, 0, "0.0.0.0"},
      {"video", "JPEG", 90000, "rtsp://10.0.0.1/abs/track3", 320, 240, "224.2.0.1"},
      {"video", "MP4V-ES", 90000, "", 0, 0, "0.0.0.0"},
  };
  for (size_t i = 0; i < 4; ++i) {
    rtsp::SdpMedia const& m = sdp->media[i];
    EXPECT_EQ(m.mediumName, expected[i].medium) << i;
    EXPECT_EQ(m.codecName, expected[i].codec) << i;
    EXPECT_EQ(m.timestampFrequency, expected[i].frequency) << i;
    EXPECT_EQ(m.controlPath, expected[i].control) << i;
    EXPECT_EQ(m.videoWidth, expected[i].width) << i;
    EXPECT_EQ(m.videoHeight, expected[i].height) << i;
    EXPECT_EQ(m.connectionAddress, expected[i].address) << i;
  }
  EXPECT_EQ(sdp->media[2].ttl, 16u);
  EXPECT_EQ(sdp->media[2].clientPort, 5000);
  // Format parameters keep their order, so config, the second in its line, is at index 1.
  EXPECT_EQ(sdp->media[3].fmtp[1].first, "config");
  EXPECT_EQ(sdp->media[3].fmtp[1].second, "000001B001");
}

TEST(Sdp, RefusesWhatIsNoDescription) {
  EXPECT_FALSE(rtsp::ParseSdp("").has_value());
  EXPECT_FALSE(rtsp::ParseSdp("hello world\r\n").has_value());
  EXPECT_FALSE(rtsp::ParseSdp(std::string(rtsp::kMaxSdpBytes + 1, 'v')).has_value());
  std::string many = "v=0\r\n";
  // The <= makes one section more than the cap, so the count alone is what gets this text refused.
  for (size_t i = 0; i <= rtsp::kMaxSdpMedia; ++i) many += "m=audio 0 RTP/AVP 0\r\n";
  EXPECT_FALSE(rtsp::ParseSdp(many).has_value());
}

// Of the 28 bytes, 12 are the fixed header, 4 the CSRC and 8 the extension with its own header.
// The last byte says 2 bytes are padding, itself included, which leaves 28 - 24 - 2 = 2 bytes of
// payload.
TEST(RtpPacket, StripsCsrcExtensionAndPadding) {
  // clang-format off
  constexpr uint8_t kPacket[] = {
      0xb1, 0xe0, 0x00, 0x2a,  // V=2, P, X, CC=1 | M, PT 96 | sequence 42
      0x00, 0x00, 0x0b, 0xb8,  // timestamp 3000
      0x11, 0x22, 0x33, 0x44,  // SSRC
      0x55, 0x66, 0x77, 0x88,  // CSRC[0]
      0xbe, 0xde, 0x00, 0x01,  // extension: profile, one word
      0x01, 0x02, 0x03, 0x04,  // extension word
      0xaa, 0xbb, 0x00, 0x02,  // payload "aa bb", then 2 bytes of padding
  };
  // clang-format on
  rtsp::RtpHeader header;
  ASSERT_TRUE(rtsp::ParseRtpPacket(kPacket, header));
  EXPECT_TRUE(header.marker);
  EXPECT_EQ(header.payloadType, 96);
  EXPECT_EQ(header.sequenceNumber, 42);
  EXPECT_EQ(header.timestamp, 3000u);
  EXPECT_EQ(header.ssrc, 0x11223344u);
  ASSERT_EQ(header.payload.size(), 2u);
  EXPECT_EQ(header.payload[0], 0xaa);

  uint8_t badPadding[sizeof kPacket];
  std::copy(std::begin(kPacket), std::end(kPacket), badPadding);
  // Just 4 bytes follow the headers, so taking off 200 would make the payload length wrap below
  // zero if it weren't checked first.
  badPadding[sizeof badPadding - 1] = 200;  // more padding than payload
  EXPECT_FALSE(rtsp::ParseRtpPacket(badPadding, header));
  // 11 bytes are one short of the fixed header. The 14 below hold that header but half of the CSRC
  // that its count of 1 promises.
  EXPECT_FALSE(rtsp::ParseRtpPacket(std::span<const uint8_t>(kPacket, 11), header));
  EXPECT_FALSE(rtsp::ParseRtpPacket(std::span<const uint8_t>(kPacket, 14), header));  // CSRC cut
}

// The length field counts 32-bit words after the first, so 1 means 8 bytes in all. The second
// packet claims 5, which is 24 bytes, where 8 are left.
TEST(RtcpPacket, StopsAtALengthPastTheEnd) {
  // clang-format off
  constexpr uint8_t kCompound[] = {
      0x80, 0xc8, 0x00, 0x01, 0x01, 0x02, 0x03, 0x04,  // SR, one word
      0x81, 0xcb, 0x00, 0x05, 0x01, 0x02, 0x03, 0x04,  // BYE claiming 5 words
  };
  // clang-format on
  int visited = 0;
  EXPECT_FALSE(rtsp::ForEachRtcpPacket(kCompound, [&](uint8_t, uint8_t, auto) { ++visited; }));
  // The callback has already run for the intact first packet when the walk fails, so a caller may
  // have acted on part of a compound that returns false.
  EXPECT_EQ(visited, 1);
}

// The inputs of 0 to 6 bytes cover each remainder modulo 3, and with it no padding, one "=" and
// two.
TEST(Base64, RoundTripsTheRfc4648Vectors) {
  struct Case {
    char const* plain;
    char const* encoded;
  };
  constexpr Case kCases[] = {{"", ""},
                             {"f", "Zg=="},
                             {"fo", "Zm8="},
                             {"foo", "Zm9v"},
                             {"foob", "Zm9vYg=="},
                             {"fooba", "Zm9vYmE="},
                             {"foobar", "Zm9vYmFy"}};
  for (Case const& c : kCases) {
    std::string plain = c.plain;
    EXPECT_EQ(rtsp::Base64Encode(Bytes(plain)), c.encoded);
    auto decoded = rtsp::Base64Decode(c.encoded);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(std::string(decoded->begin(), decoded->end()), plain);
  }
  EXPECT_FALSE(rtsp::Base64Decode("Zm9v!").has_value());
  // A single character carries 6 bits, too few for a byte.
  EXPECT_FALSE(rtsp::Base64Decode("Z").has_value());
}

// Scheme and parameter names are stored in lower case, values as written. A comma inside quotes
// doesn't split, so qop stays "auth,auth-int", and \" within a quoted value becomes a plain quote.
TEST(AuthChallenge, ParametersInAnyOrderAndCase) {
  auto challenges = rtsp::ParseChallenges(
      R"( Digest NONCE="abc", Realm="cam \"1\"", qop="auth,auth-int" , opaque=xyz)");
  ASSERT_EQ(challenges.size(), 1u);
  EXPECT_EQ(challenges[0].scheme, "digest");
  ASSERT_NE(challenges[0].param("realm"), nullptr);
  EXPECT_EQ(*challenges[0].param("realm"), "cam \"1\"");
  EXPECT_EQ(*challenges[0].param("nonce"), "abc");
  EXPECT_EQ(*challenges[0].param("qop"), "auth,auth-int");
  EXPECT_EQ(*challenges[0].param("opaque"), "xyz");

  // Commas separate parameters as well as challenges: "Digest realm=" opens a second challenge,
  // while nonce= joins the one already open.
  auto two = rtsp::ParseChallenges(R"(Basic realm="a", Digest realm="b", nonce="n")");
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0].scheme, "basic");
  EXPECT_EQ(two[1].scheme, "digest");
  EXPECT_EQ(*two[1].param("nonce"), "n");

  // An unterminated quote ends the parse; what came before stays.
  auto cut = rtsp::ParseChallenges(R"(Basic realm="a", Digest realm="b)");
  // The Digest challenge with the open quote is dropped whole, not kept without its realm.
  ASSERT_EQ(cut.size(), 1u);
  EXPECT_EQ(cut[0].scheme, "basic");
  EXPECT_TRUE(rtsp::ParseChallenges(std::string(rtsp::kMaxChallengeBytes + 1, 'a')).empty());
}

}  // namespace
