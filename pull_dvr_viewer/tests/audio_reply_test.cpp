// The audio connection's handling of what the DVR sends on the audio port, fed in random
// chunks (the seed is printed, so a failing split can be replayed): the busy code, the
// login shared with the camera connections, sound queued only once logged in.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "pull_dvr_viewer/protocol/audio_reply.h"

namespace {

using kavrin::AudioReplyHandler;
using Action = AudioReplyHandler::Action;
using Bytes = std::vector<uint8_t>;

Bytes B(std::string_view text) { return Bytes(text.begin(), text.end()); }

// C[k] = 3k + 1 after "0301", and two more bytes.
Bytes Challenge() {
  Bytes challenge = B("0301");
  for (int k = 0; k < 126; ++k) challenge.push_back(static_cast<uint8_t>(3 * k + 1));
  return challenge;
}

// Sound bytes (never text, so no chunk of them reads as a code).
Bytes Sound(size_t length, uint8_t seed) {
  Bytes sound(length);
  for (size_t i = 0; i < length; ++i)
    sound[i] = static_cast<uint8_t>(0x80 | ((seed + i * 13) & 0x7f));
  return sound;
}

struct Message {
  Bytes bytes;
  bool split;  // sent in random chunks (the first holds at least the 4-byte code)
  // Cuts fall before this offset (0: anywhere): the login parser takes the chunk that
  // completes a challenge's used bytes as its end.
  size_t cut_before = 0;
};

struct Case {
  const char* name;
  int channel;
  std::vector<Message> messages;
  std::vector<Action> actions;  // in order, without kNone and kQueue
  Bytes queued;                 // what kQueue chunks carry, joined
  int32_t state;
};

TEST(AudioReply, RepliesInRandomChunks) {
  const Bytes challenge = Challenge();
  const Bytes first = Sound(3000, 1);
  const Bytes second = Sound(5000, 2);
  const Bytes with_code = B("1103\r\n");
  const std::vector<Case> cases = {
      {"accepted, then sound",
       0,
       {{B("0200"), false}, {first, true}},
       {Action::kLoggedIn},
       first,
       kavrin::kStateLoggedIn},
      {"challenge, accepted, then sound",
       5,
       {{challenge, true, 4 + kavrin::kChallengeBytesUsed}, {B("0201"), false}, {first, true}},
       {Action::kSendAnswer, Action::kLoggedIn},
       first,
       kavrin::kStateLoggedIn},
      {"refused", 0, {{B("0503"), false}}, {Action::kRefused}, {}, kavrin::kStateRefused},
      {"an unknown reply",
       0,
       {{B("HTTP/1.0 400"), false}},
       {Action::kFailed},
       {},
       kavrin::kStateLoginFailed},
      {"busy before the login; sound after it ignored",
       0,
       {{B("1103"), false}, {B("0200"), false}, {first, true}},
       {Action::kBusy},
       {},
       kavrin::kStateBusy},
      {"busy while streaming",
       16,
       {{B("0200"), false}, {first, true}, {B("\r1103"), false}, {second, true}},
       {Action::kLoggedIn, Action::kBusy},
       first,
       kavrin::kStateBusy},
      {"the code in a chunk of six bytes is sound",
       0,
       {{B("0202"), false}, {with_code, false}, {first, true}},
       {Action::kLoggedIn},
       [&] {
         Bytes all = with_code;
         all.insert(all.end(), first.begin(), first.end());
         return all;
       }(),
       kavrin::kStateLoggedIn},
      {"empty chunks change nothing",
       0,
       {{{}, false}, {B("0200"), false}, {{}, false}},
       {Action::kLoggedIn},
       {},
       kavrin::kStateLoggedIn},
      {"a channel above 16 logs in but queues nothing",
       17,
       {{B("0200"), false}, {first, true}},
       {Action::kLoggedIn},
       {},
       kavrin::kStateLoggedIn},
  };

  const unsigned seed = std::random_device{}();
  std::printf("chunk seed %u\n", seed);
  std::mt19937 random(seed);
  const kavrin::CredentialBlock credentials = kavrin::MakeCredentialBlock("admin", "secret");
  for (const Case& c : cases) {
    for (int round = 0; round < 20; ++round) {
      SCOPED_TRACE(testing::Message() << c.name << ", seed " << seed << ", round " << round);
      AudioReplyHandler handler(credentials, c.channel);
      std::vector<Action> actions;
      Bytes queued;
      auto feed = [&](std::span<const uint8_t> chunk) {
        const Action action = handler.Feed(chunk);
        if (action == Action::kQueue) {
          queued.insert(queued.end(), chunk.begin(), chunk.end());
        } else if (action != Action::kNone) {
          actions.push_back(action);
        }
      };
      for (const Message& message : c.messages) {
        if (!message.split) {
          feed(message.bytes);
          continue;
        }
        const size_t limit = message.cut_before != 0 ? message.cut_before : message.bytes.size();
        for (size_t at = 0; at < message.bytes.size();) {
          size_t size = std::uniform_int_distribution<size_t>(1, 2048)(random);
          if (at == 0) size = std::max<size_t>(size, 4);
          if (at + size >= limit) size = message.bytes.size() - at;
          feed(std::span(message.bytes).subspan(at, size));
          at += size;
        }
      }
      EXPECT_EQ(actions, c.actions);
      EXPECT_EQ(queued, c.queued);
      EXPECT_EQ(handler.state(), c.state);
      if (!c.actions.empty() && c.actions.front() == Action::kSendAnswer) {
        const auto answer = kavrin::MakeLoginAnswer(
            credentials, std::span(challenge).subspan<4, kavrin::kChallengeBytesUsed>());
        EXPECT_TRUE(std::equal(answer.begin(), answer.end(), handler.answer().begin() + 4));
        EXPECT_EQ(std::string(handler.answer().begin(), handler.answer().begin() + 4), "0001");
      }
    }
  }
}

TEST(AudioReply, ResetForgetsTheStateAndAPartialChallenge) {
  const Bytes challenge = Challenge();
  AudioReplyHandler handler(kavrin::MakeCredentialBlock("user", "pw"), 0);
  EXPECT_EQ(handler.Feed(std::span(challenge).first(40)), Action::kNone);
  handler.Reset();
  EXPECT_EQ(handler.state(), kavrin::kStateNew);
  // The new connection's reply is read as a reply, not as the rest of the old challenge.
  EXPECT_EQ(handler.Feed(B("0200")), Action::kLoggedIn);
  handler.set_state(kavrin::kStateDisconnected);
  handler.Reset();
  EXPECT_EQ(handler.Feed(B("1103")), Action::kBusy);
  EXPECT_EQ(handler.Feed(Sound(100, 3)), Action::kNone);
}

}  // namespace
