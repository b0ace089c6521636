#pragma once
// The pull DVR's wire protocol: four-digit ASCII message codes, the credential block and the
// login answer, and the two parsers of what the DVR sends on a video or control connection
// (the login reply and the picture reply). Parsers take byte spans and never touch a socket.
//
// All multi-byte integers on the wire are little-endian.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace kavrin {

// DVR to client.
inline constexpr std::string_view kCodeLoginAccepted[] = {"0200", "0201", "0202"};
inline constexpr std::string_view kCodeLoginChallenge = "0301";
inline constexpr std::string_view kCodeLoginRefused = "0503";
inline constexpr std::string_view kCodeImageReply = "0701";
inline constexpr std::string_view kCodeNoImage = "0000";
inline constexpr std::string_view kCodeControlStatus = "2099";
inline constexpr std::string_view kCodeAudioBusy = "1103";
// Client to DVR.
inline constexpr std::string_view kCodeLoginAnswer = "0001";
inline constexpr std::string_view kCodeImageRequest = "0110";
inline constexpr std::string_view kCodePtzCommand = "0010";

// ConnectionState of a video, control or audio connection.
inline constexpr int32_t kStateNew = -1;
inline constexpr int32_t kStateLoggedIn = 0;
inline constexpr int32_t kStateChallengeAnswered = 1;
inline constexpr int32_t kStateRefused = 2;
inline constexpr int32_t kStateDisconnected = 3;
inline constexpr int32_t kStateLoginFailed = 4;
inline constexpr int32_t kStateBusy = 7;

inline constexpr size_t kCredentialBlockBytes = 20;
inline constexpr size_t kUserIdBytes = 12;
inline constexpr size_t kPasswordBytes = 8;
// Challenge bytes C[0..123] follow "0301"; only C[0..79] take part in the answer.
inline constexpr size_t kChallengeBytes = 124;
inline constexpr size_t kChallengeBytesUsed = 80;
// The whole LoginChallenge: "0301", C[0..123] and a 16-bit value that is not used.
inline constexpr size_t kLoginChallengeMessageBytes = 4 + kChallengeBytes + 2;
inline constexpr size_t kLoginAnswerBytes = 24;      // "0001" + 20 answer bytes
inline constexpr size_t kImageReplyHeaderBytes = 8;  // "0701" + L
// NOTE: a peer chooses L; above this a reply is taken as a broken connection.
inline constexpr uint32_t kMaxPictureBytes = 1 << 20;

// User ID (first 12 bytes) and password (first 8 bytes), each zero-filled when shorter.
using CredentialBlock = std::array<uint8_t, kCredentialBlockBytes>;
CredentialBlock MakeCredentialBlock(std::string_view user_id, std::string_view password);

// The 20-byte answer to a challenge: the credential block mixed with C[0..79] in two passes.
std::array<uint8_t, kCredentialBlockBytes> MakeLoginAnswer(
    const CredentialBlock& credentials, std::span<const uint8_t, kChallengeBytesUsed> challenge);

// The first position of `code` in `chunk`, searched as text before the chunk's first zero
// byte; nullopt when it is not there.
std::optional<size_t> FindCode(std::span<const uint8_t> chunk, std::string_view code);

// "0110" + the channel's hex digit + CR LF CR LF. Channels 0 to 15 only.
std::array<uint8_t, 9> MakeImageRequest(int channel);
// "0010" + camera hex digit + PTZ code hex digit. Both 0 to 15.
std::array<uint8_t, 6> MakePtzCommand(int camera, int code);

// The login reply, fed chunk by chunk until it gives a verdict.
class LoginParser {
 public:
  enum class Verdict {
    kNeedMore,   // a challenge (or a login code) that has not all arrived yet
    kAccepted,   // "0200", "0201" or "0202"
    kChallenge,  // answer() holds "0001" + the answer to send
    kRefused,    // "0503"
    kFailed,     // anything else
  };

  explicit LoginParser(const CredentialBlock& credentials) : credentials_(credentials) {}

  // Parses one chunk received before the login succeeded.
  Verdict Feed(std::span<const uint8_t> chunk);
  const std::array<uint8_t, kLoginAnswerBytes>& answer() const { return answer_; }
  // Forgets a partly received challenge or code (a new connection).
  void Reset() {
    pending_.clear();
    partial_code_.clear();
  }

 private:
  Verdict AnswerChallenge();

  CredentialBlock credentials_;
  std::vector<uint8_t> pending_;       // the challenge received so far, from its code on
  std::vector<uint8_t> partial_code_;  // a chunk too short to hold a whole code
  std::array<uint8_t, kLoginAnswerBytes> answer_{};
};

// The reply to one picture request, reassembled from chunks.
class ReplyAssembler {
 public:
  enum class Event {
    kNone,       // nothing complete yet (or bytes that start no reply were dropped)
    kPicture,    // picture() holds the L picture bytes
    kNoPicture,  // "0000", or "0701" with L = 0
    kTooLarge,   // L above kMaxPictureBytes: the connection is not to be trusted
  };

  ReplyAssembler();
  // A new request: whatever came before is forgotten.
  void BeginRequest();
  Event Feed(std::span<const uint8_t> chunk);
  // Valid after kPicture until the next BeginRequest.
  std::span<const uint8_t> picture() const;
  // Bytes of the current reply held (header included).
  size_t length() const { return length_; }

 private:
  void Append(std::span<const uint8_t> bytes);
  void HoldCodeStart(std::span<const uint8_t> chunk);

  std::vector<uint8_t> buffer_;
  // The end of the last chunk when it may be the start of a code that the next chunk
  // completes (a TCP read may end inside the four bytes); none once a reply is under way.
  std::array<uint8_t, 3> held_{};
  size_t held_length_ = 0;
  size_t length_ = 0;
  std::optional<uint32_t> expected_;  // L, once the header is complete
  bool complete_ = false;
};

}  // namespace kavrin
