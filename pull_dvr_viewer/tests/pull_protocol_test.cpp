// The pull protocol's login answer and its two reply parsers, fed whole and in random chunks
// (the seed is printed, so a failing split can be replayed).

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "pull_dvr_viewer/protocol/pull_protocol.h"

namespace {

using kavrin::LoginParser;
using kavrin::ReplyAssembler;
using Bytes = std::vector<uint8_t>;

// Copies the characters without a terminating zero. A literal would stop at an embedded zero, so
// cases that need one build it as a separate byte list.
Bytes B(std::string_view text) { return Bytes(text.begin(), text.end()); }

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Two lowercase digits per byte, high half first, so a mismatch prints as readable text.
std::string Hex(std::span<const uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (uint8_t b : bytes) {
    text += kDigits[b >> 4];
    text += kDigits[b & 0xF];
  }
  return text;
}

// C[k] = k, and the 16-bit value after the challenge.
Bytes Challenge() {
  // The message is 4 bytes of code, 124 of challenge and 2 of trailing value, 130 in all. Only the
  // first 80 challenge bytes enter the answer.
  Bytes challenge = B("0301");
  for (int k = 0; k < 124; ++k) challenge.push_back(static_cast<uint8_t>(k));
  challenge.push_back(0x34);
  challenge.push_back(0x12);
  return challenge;
}

// Builds a picture reply: the code, a 32-bit little-endian length, then the picture. The header is
// 8 bytes; a length of 9000, 0x2328, is sent as 28 23 00 00.
Bytes ImageReply(uint32_t length, uint8_t seed) {
  Bytes reply = B("0701");
  for (int shift = 0; shift < 32; shift += 8)
    reply.push_back(static_cast<uint8_t>(length >> shift));
  // The step 7 is odd, so the values run through all 256 bytes before repeating, and a picture
  // copied from a slightly wrong offset will not match.
  for (uint32_t i = 0; i < length; ++i) reply.push_back(static_cast<uint8_t>(seed + i * 7));
  return reply;
}

// Splits `bytes` into random chunks of 1 .. 2048 bytes, the first at least `first_min`.
std::vector<Bytes> RandomChunks(const Bytes& bytes, std::mt19937& random, size_t first_min) {
  std::vector<Bytes> chunks;
  size_t at = 0;
  while (at < bytes.size()) {
    size_t size = std::uniform_int_distribution<size_t>(1, 2048)(random);
    // The minimum is applied before the cut to what remains. A minimum larger than the input
    // therefore gives one single chunk.
    if (at == 0) size = std::max(size, first_min);
    size = std::min(size, bytes.size() - at);
    chunks.emplace_back(bytes.begin() + static_cast<ptrdiff_t>(at),
                        bytes.begin() + static_cast<ptrdiff_t>(at + size));
    at += size;
  }
  return chunks;
}

uint32_t Seed() {
  const uint32_t seed = std::random_device{}();
  std::printf("random chunk seed %u\n", seed);
  return seed;
}

TEST(PullProtocol, LoginAnswerOfAKnownChallenge) {
  const kavrin::CredentialBlock block = kavrin::MakeCredentialBlock("admin", "1234");
  Bytes challenge(80);
  for (int k = 0; k < 80; ++k) challenge[k] = static_cast<uint8_t>(k);
  const auto answer =
      kavrin::MakeLoginAnswer(block, std::span<const uint8_t, 80>(challenge.data(), 80));
  // 40 digits are 20 bytes, the same size as the credential block: 12 for the user id and 8 for
  // the password.
  EXPECT_EQ(Hex(answer), "41444d4232505c50545054502122232404000400");
}

TEST(PullProtocol, CredentialBlockCutsAndPads) {
  const auto block = kavrin::MakeCredentialBlock("a-user-id-of-20-bytes", "password-long");
  // The user id field is 12 bytes and the password field 8. A longer text is cut and fills its
  // field with no terminator.
  EXPECT_EQ(std::string(block.begin(), block.begin() + 12), "a-user-id-of");
  EXPECT_EQ(std::string(block.begin() + 12, block.end()), "password");
  const auto short_block = kavrin::MakeCredentialBlock("ab", "c");
  // 61 62 is followed by ten zero bytes, then 63 by seven, so the password always starts at byte
  // 12.
  EXPECT_EQ(Hex(short_block), "6162000000000000000000006300000000000000");
}

TEST(PullProtocol, RequestsCarryOneHexDigit) {
  const auto request = kavrin::MakeImageRequest(11);
  // 11 becomes the single digit b, followed by two line ends. In the command below, 3 and 10
  // become the last two characters, 3 and a.
  EXPECT_EQ(std::string(request.begin(), request.end()), "0110b\r\n\r\n");
  const auto ptz = kavrin::MakePtzCommand(3, 10);
  EXPECT_EQ(std::string(ptz.begin(), ptz.end()), "00103a");
}

struct LoginCase {
  const char* name;
  Bytes reply;
  LoginParser::Verdict verdict;
  size_t challenge_at;  // where "0301" stands, for kChallenge
};

TEST(PullProtocol, LoginRepliesWholeAndInChunks) {
  const Bytes challenge = Challenge();
  // A code counts even behind other bytes, and the first one found decides: a verdict standing
  // before a challenge wins. A zero byte ends the text that is searched, so a code behind it is
  // not seen. A challenge code without its data is not an error but a reason to wait.
  const LoginCase cases[] = {
      {"accepted", B("0200"), LoginParser::Verdict::kAccepted, 0},
      {"accepted variant", B("xx0202"), LoginParser::Verdict::kAccepted, 0},
      {"challenge", challenge, LoginParser::Verdict::kChallenge, 0},
      {"challenge after junk", Concat({B("junk"), challenge}), LoginParser::Verdict::kChallenge, 4},
      {"verdict and challenge in one chunk", Concat({B("0200"), challenge}),
       LoginParser::Verdict::kAccepted, 0},
      {"refused", B("0503"), LoginParser::Verdict::kRefused, 0},
      {"junk", B("HTTP/1.0 400"), LoginParser::Verdict::kFailed, 0},
      {"a zero byte hides the code", Concat({Bytes{'x', 0}, B("0200")}),
       LoginParser::Verdict::kFailed, 0},
      {"a bare challenge code waits", B("0301"), LoginParser::Verdict::kNeedMore, 0},
  };
  const kavrin::CredentialBlock block = kavrin::MakeCredentialBlock("admin", "1234");
  std::mt19937 random(Seed());
  for (const LoginCase& c : cases) {
    SCOPED_TRACE(c.name);
    LoginParser whole(block);
    // The whole reply in one call sets the answer that the chunked runs are compared with.
    EXPECT_EQ(whole.Feed(c.reply), c.verdict);
    if (c.verdict == LoginParser::Verdict::kChallenge) {
      // The 80 bytes that follow the four-character code. With the code at 4, that is bytes 8 ..
      // 87 of the reply.
      const Bytes used(c.reply.begin() + c.challenge_at + 4, c.reply.begin() + c.challenge_at + 84);
      const auto expected =
          kavrin::MakeLoginAnswer(block, std::span<const uint8_t, 80>(used.data(), 80));
      // The answer opens with its own four-character code, and the 20 computed bytes follow it.
      EXPECT_EQ(std::string(whole.answer().begin(), whole.answer().begin() + 4), "0001");
      EXPECT_EQ(Hex(std::span(whole.answer()).subspan(4)), Hex(expected));
      // A challenge split anywhere after its code gives the same answer.
      for (int round = 0; round < 20; ++round) {
        LoginParser split(block);
        // The first chunk always reaches the end of the code, together with any junk before it.
        // Junk arriving alone could be judged a failed login before the code came.
        auto chunks = RandomChunks(c.reply, random, c.challenge_at + 4);
        LoginParser::Verdict verdict = LoginParser::Verdict::kNeedMore;
        for (const Bytes& chunk : chunks) {
          verdict = split.Feed(chunk);
          // Anything other than a request for more data is final for this message, so the
          // remaining chunks are not fed.
          if (verdict != LoginParser::Verdict::kNeedMore) break;
        }
        ASSERT_EQ(verdict, LoginParser::Verdict::kChallenge);
        EXPECT_EQ(split.answer(), whole.answer());
      }
    }
  }
}

TEST(PullProtocol, AChallengeCutShortWaitsForItsRest) {
  LoginParser parser(kavrin::MakeCredentialBlock("admin", "1234"));
  const Bytes challenge = Challenge();
  // The pieces are 50, 33 and 47 bytes. After the second, 83 bytes have come, one short of the 84
  // that hold the code and the used part of the challenge.
  EXPECT_EQ(parser.Feed(std::span(challenge).first(50)), LoginParser::Verdict::kNeedMore);
  EXPECT_EQ(parser.Feed(std::span(challenge).subspan(50, 33)), LoginParser::Verdict::kNeedMore);
  EXPECT_EQ(parser.Feed(std::span(challenge).subspan(83)), LoginParser::Verdict::kChallenge);
}

TEST(PullProtocol, AChallengeSplitAnywhereIsAnsweredOnceThenTheVerdictCounts) {
  const kavrin::CredentialBlock block = kavrin::MakeCredentialBlock("admin", "1234");
  const Bytes challenge = Challenge();
  // 4 + 124 + 2 = 130. The test's own challenge must have exactly this size, or its cuts would not
  // end on the message's last byte.
  static_assert(kavrin::kLoginChallengeMessageBytes == 130);
  ASSERT_EQ(challenge.size(), kavrin::kLoginChallengeMessageBytes);
  LoginParser whole(block);
  ASSERT_EQ(whole.Feed(challenge), LoginParser::Verdict::kChallenge);
  // Two chunks cut at every place, and three chunks cut around the last used byte (84) and
  // the value after the challenge: one answer, after the last byte, and the same answer.
  std::vector<std::vector<size_t>> splits;
  // 129 splits into two chunks. The loops below add 12 first cuts (1, 8 .. 78) times 4 second
  // cuts, 48 splits into three.
  for (size_t cut = 1; cut < challenge.size(); ++cut) splits.push_back({cut});
  for (size_t first = 1; first < 84; first += 7) {
    for (size_t second : {size_t{84}, size_t{85}, size_t{128}, size_t{129}}) {
      splits.push_back({first, second});
    }
  }
  for (const std::vector<size_t>& cuts : splits) {
    SCOPED_TRACE(testing::Message() << "cut at " << cuts.front() << " of " << cuts.size());
    LoginParser parser(block);
    size_t from = 0;
    // No chunk but the last may produce an answer, even once all the bytes that enter it have
    // arrived.
    for (size_t cut : cuts) {
      EXPECT_EQ(parser.Feed(std::span(challenge).subspan(from, cut - from)),
                LoginParser::Verdict::kNeedMore);
      from = cut;
    }
    ASSERT_EQ(parser.Feed(std::span(challenge).subspan(from)), LoginParser::Verdict::kChallenge);
    EXPECT_EQ(parser.answer(), whole.answer());
    // The same parser goes on to the login verdict. Nothing of the answered challenge may remain
    // in front of it, or the old code would be found again.
    EXPECT_EQ(parser.Feed(B("0200")), LoginParser::Verdict::kAccepted);
  }
}

TEST(PullProtocol, AVerdictCodeCutInTwoIsJoined) {
  const kavrin::CredentialBlock block = kavrin::MakeCredentialBlock("admin", "1234");
  for (std::string_view reply : {"0200", "0503"}) {
    // Cuts after one, two and three characters, so every proper beginning of a code has to be held
    // back.
    for (size_t cut = 1; cut < reply.size(); ++cut) {
      LoginParser parser(block);
      EXPECT_EQ(parser.Feed(B(reply.substr(0, cut))), LoginParser::Verdict::kNeedMore);
      EXPECT_EQ(parser.Feed(B(reply.substr(cut))),
                reply == "0200" ? LoginParser::Verdict::kAccepted : LoginParser::Verdict::kRefused);
    }
  }
  LoginParser parser(block);
  // "05" can still become the refusal 0503, so the parser waits. With "x3" behind it no code is
  // possible any more, and the login fails.
  EXPECT_EQ(parser.Feed(B("05")), LoginParser::Verdict::kNeedMore);
  EXPECT_EQ(parser.Feed(B("x3")), LoginParser::Verdict::kFailed);
}

// One reply with its expected event. A picture's bytes are looked up in the input itself, 8 bytes
// after the place where the code starts.
struct ReplyCase {
  const char* name;
  Bytes bytes;
  ReplyAssembler::Event event;
  size_t code_at;    // where the reply starts
  uint32_t picture;  // bytes of picture expected
  size_t first_min;  // the first chunk holds at least this much
};

TEST(PullProtocol, PictureRepliesWholeAndInChunks) {
  const Bytes big = ImageReply(9000, 3);
  // The length in the last row is 01 00 10 00, which is 0x100001 = 1048577, and is refused from
  // the header alone. In the row with trailing bytes, a second 0701 behind the complete picture
  // must not start another reply. The stray text is 22 bytes, less than its minimum of 100, so it
  // always arrives whole.
  const ReplyCase cases[] = {
      {"many chunks", big, ReplyAssembler::Event::kPicture, 0, 9000, 4},
      {"leading junk", Concat({B("zz"), ImageReply(3000, 9)}), ReplyAssembler::Event::kPicture, 2,
       3000, 6},
      {"trailing bytes", Concat({ImageReply(100, 1), B("0701xxxxtrailing")}),
       ReplyAssembler::Event::kPicture, 0, 100, 4},
      {"L = 0", ImageReply(0, 0), ReplyAssembler::Event::kNoPicture, 0, 0, 4},
      {"no picture", B("0000"), ReplyAssembler::Event::kNoPicture, 0, 0, 4},
      {"stray data", B("garbage without a code"), ReplyAssembler::Event::kNone, 0, 0, 100},
      {"L over the cap", Concat({B("0701"), Bytes{0x01, 0x00, 0x10, 0x00}}),
       ReplyAssembler::Event::kTooLarge, 0, 0, 4},
  };
  std::mt19937 random(Seed());
  for (const ReplyCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (int round = 0; round < 30; ++round) {
      ReplyAssembler assembler;
      assembler.BeginRequest();
      ReplyAssembler::Event event = ReplyAssembler::Event::kNone;
      // Round 0 feeds the reply whole; the other 29 rounds cut it at random.
      std::vector<Bytes> chunks =
          round == 0 ? std::vector<Bytes>{c.bytes} : RandomChunks(c.bytes, random, c.first_min);
      size_t complete_after = 0;
      for (const Bytes& chunk : chunks) {
        const auto now = assembler.Feed(chunk);
        if (now != ReplyAssembler::Event::kNone) {
          // All chunks are fed even after the reply is complete, so this catches an assembler that
          // reports the same reply again.
          EXPECT_EQ(event, ReplyAssembler::Event::kNone) << "completed twice";
          event = now;
          ++complete_after;
        }
      }
      ASSERT_EQ(event, c.event);
      if (c.event == ReplyAssembler::Event::kPicture) {
        const auto picture = assembler.picture();
        ASSERT_EQ(picture.size(), c.picture);
        // The picture starts after 4 bytes of code and 4 of length, so neither may appear in it.
        EXPECT_TRUE(std::equal(picture.begin(), picture.end(), c.bytes.begin() + c.code_at + 8));
      } else {
        // A reply without a picture, stray data and a refused length must all leave no picture
        // bytes behind.
        EXPECT_TRUE(assembler.picture().empty());
      }
    }
  }
}

TEST(PullProtocol, AReplyCodeCutByTheEndOfAReadIsJoined) {
  struct Cut {
    const char* name;
    Bytes bytes;
    std::vector<size_t> ends;  // where each read ends
    ReplyAssembler::Event event;
    size_t code_at;
  };
  const Bytes reply = ImageReply(40, 7);
  // A code's beginning at the end of a read is held and joined with the next read. With "x0" held,
  // the next read makes "00701", and the code must be found one character later. With "07"
  // followed by "xx", the held part leads nowhere, and the search must go on to the 0000 further
  // along.
  const Cut cuts[] = {
      {"after 0", reply, {1}, ReplyAssembler::Event::kPicture, 0},
      {"after 07", reply, {2}, ReplyAssembler::Event::kPicture, 0},
      {"after 070", reply, {3}, ReplyAssembler::Event::kPicture, 0},
      {"one byte a read", reply, {1, 2, 3}, ReplyAssembler::Event::kPicture, 0},
      {"junk, then 07", Concat({B("zz"), reply}), {4}, ReplyAssembler::Event::kPicture, 2},
      {"0 of junk, then the code",
       Concat({B("x0"), reply}),
       {2},
       ReplyAssembler::Event::kPicture,
       2},
      {"no picture after 00", B("0000"), {2}, ReplyAssembler::Event::kNoPicture, 0},
      {"07 then no code", B("07xx0000000"), {2}, ReplyAssembler::Event::kNoPicture, 0},
      {"07 then junk", B("07x1yyyyyyyyyy"), {2}, ReplyAssembler::Event::kNone, 0},
  };
  for (const Cut& cut : cuts) {
    SCOPED_TRACE(cut.name);
    ReplyAssembler assembler;
    assembler.BeginRequest();
    ReplyAssembler::Event event = ReplyAssembler::Event::kNone;
    size_t begin = 0;
    std::vector<size_t> ends = cut.ends;
    // Adds the final read, which takes the rest of the bytes, so a case with one cut has two
    // reads.
    ends.push_back(cut.bytes.size());
    for (size_t end : ends) {
      const auto now = assembler.Feed(std::span(cut.bytes).subspan(begin, end - begin));
      if (now != ReplyAssembler::Event::kNone) event = now;
      begin = end;
    }
    ASSERT_EQ(event, cut.event);
    if (cut.event == ReplyAssembler::Event::kPicture) {
      const auto picture = assembler.picture();
      ASSERT_EQ(picture.size(), 40u);
      EXPECT_TRUE(std::equal(picture.begin(), picture.end(), cut.bytes.begin() + cut.code_at + 8));
    }
  }
  // A new request forgets a code's start held from before it.
  ReplyAssembler assembler;
  assembler.BeginRequest();
  EXPECT_EQ(assembler.Feed(B("07")), ReplyAssembler::Event::kNone);
  assembler.BeginRequest();
  // Begins with "01" and carries the length and the whole picture. Joined with the old "07" it
  // would complete a 40-byte picture, so no event shows that the held part is gone.
  EXPECT_EQ(assembler.Feed(std::span(reply).subspan(2)), ReplyAssembler::Event::kNone);
}

TEST(PullProtocol, AHeaderSplitBeforeItsLengthIsCompletedFromTheNextChunk) {
  const Bytes reply = ImageReply(20, 5);
  ReplyAssembler assembler;
  assembler.BeginRequest();
  // The reply is 8 + 20 = 28 bytes. The first 6 hold the code and half the length, the next 10 the
  // rest of the length and 8 picture bytes, and the last 12 complete it.
  EXPECT_EQ(assembler.Feed(std::span(reply).first(6)), ReplyAssembler::Event::kNone);
  EXPECT_EQ(assembler.Feed(std::span(reply).subspan(6, 10)), ReplyAssembler::Event::kNone);
  EXPECT_EQ(assembler.Feed(std::span(reply).subspan(16)), ReplyAssembler::Event::kPicture);
  EXPECT_EQ(assembler.picture().size(), 20u);
}

TEST(PullProtocol, StrayDataCannotCompleteAgainstThePreviousLength) {
  ReplyAssembler assembler;
  assembler.BeginRequest();
  // Leaves a finished reply of 8 + 16 = 24 bytes behind, with its length and picture, for the next
  // request to clear.
  ASSERT_EQ(assembler.Feed(ImageReply(16, 0)), ReplyAssembler::Event::kPicture);
  assembler.BeginRequest();
  // 24 bytes that are not a reply: as many as the last picture's whole reply.
  EXPECT_EQ(assembler.Feed(Bytes(24, 'x')), ReplyAssembler::Event::kNone);
  // The new request must have dropped the old length of 16; otherwise any 24 bytes could pass for
  // a complete reply.
  EXPECT_EQ(assembler.length(), 0u);
  EXPECT_TRUE(assembler.picture().empty());
}

}  // namespace
