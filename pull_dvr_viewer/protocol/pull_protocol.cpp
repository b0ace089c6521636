#include "pull_dvr_viewer/protocol/pull_protocol.h"

#include <algorithm>
#include <cstring>

namespace kavrin {

namespace {

constexpr size_t kInitialReplyCapacity = 10240;

uint32_t ReadLittleEndian32(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
         (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

char HexDigit(int value) { return "0123456789abcdef"[value & 0xF]; }

// A chunk shorter than a code that is the start of a login reply's code.
bool IsStartOfLoginCode(std::span<const uint8_t> chunk) {
  const std::string_view text(reinterpret_cast<const char*>(chunk.data()), chunk.size());
  auto starts = [&](std::string_view code) {
    return text.size() < code.size() && code.substr(0, text.size()) == text;
  };
  if (text.empty()) return false;
  if (starts(kCodeLoginChallenge) || starts(kCodeLoginRefused)) return true;
  for (std::string_view accepted : kCodeLoginAccepted) {
    if (starts(accepted)) return true;
  }
  return false;
}

}  // namespace

CredentialBlock MakeCredentialBlock(std::string_view user_id, std::string_view password) {
  CredentialBlock block{};
  std::memcpy(block.data(), user_id.data(), std::min(user_id.size(), kUserIdBytes));
  std::memcpy(block.data() + kUserIdBytes, password.data(),
              std::min(password.size(), kPasswordBytes));
  return block;
}

std::array<uint8_t, kCredentialBlockBytes> MakeLoginAnswer(
    const CredentialBlock& credentials, std::span<const uint8_t, kChallengeBytesUsed> challenge) {
  std::array<uint8_t, kCredentialBlockBytes> answer = credentials;
  for (size_t pass = 0; pass < 2; ++pass) {
    for (size_t i = 0; i < kCredentialBlockBytes; ++i) {
      const uint8_t x = answer[i] ^ challenge[20 * pass + i];
      const uint8_t mixed = x ^ challenge[40 + 20 * pass + i];
      // Each half of x is replaced by the same half of the mixed value when the half's
      // lowest bit is set.
      const uint8_t low = (x & 0x01) ? (mixed & 0x0F) : (x & 0x0F);
      const uint8_t high = (x & 0x10) ? (mixed & 0xF0) : (x & 0xF0);
      answer[i] = static_cast<uint8_t>(high | low);
    }
  }
  return answer;
}

std::optional<size_t> FindCode(std::span<const uint8_t> chunk, std::string_view code) {
  const auto end = std::find(chunk.begin(), chunk.end(), uint8_t{0});
  const std::string_view text(reinterpret_cast<const char*>(chunk.data()),
                              static_cast<size_t>(end - chunk.begin()));
  const size_t at = text.find(code);
  if (at == std::string_view::npos) return std::nullopt;
  return at;
}

std::array<uint8_t, 9> MakeImageRequest(int channel) {
  return {'0', '1', '1', '0', static_cast<uint8_t>(HexDigit(channel)), '\r', '\n', '\r', '\n'};
}

std::array<uint8_t, 6> MakePtzCommand(int camera, int code) {
  return {'0',
          '0',
          '1',
          '0',
          static_cast<uint8_t>(HexDigit(camera)),
          static_cast<uint8_t>(HexDigit(code))};
}

LoginParser::Verdict LoginParser::AnswerChallenge() {
  const auto used = std::span<const uint8_t>(pending_).subspan(kCodeLoginChallenge.size());
  const auto answer = MakeLoginAnswer(credentials_, used.first<kChallengeBytesUsed>());
  std::memcpy(answer_.data(), kCodeLoginAnswer.data(), kCodeLoginAnswer.size());
  std::memcpy(answer_.data() + kCodeLoginAnswer.size(), answer.data(), answer.size());
  pending_.clear();
  return Verdict::kChallenge;
}

LoginParser::Verdict LoginParser::Feed(std::span<const uint8_t> chunk) {
  // NOTE: the challenge is answered only once all of it (its 130 bytes) has arrived, so that
  // its last bytes, coming in a later chunk, are not taken for the verdict.
  if (!pending_.empty()) {
    const size_t take = std::min(kLoginChallengeMessageBytes - pending_.size(), chunk.size());
    pending_.insert(pending_.end(), chunk.begin(), chunk.begin() + static_cast<ptrdiff_t>(take));
    if (pending_.size() < kLoginChallengeMessageBytes) return Verdict::kNeedMore;
    return AnswerChallenge();
  }
  std::vector<uint8_t> joined;
  if (!partial_code_.empty()) {
    // A code cut by the chunk boundary: its start came alone in the previous chunk.
    joined = partial_code_;
    joined.insert(joined.end(), chunk.begin(), chunk.end());
    partial_code_.clear();
    chunk = joined;
  }
  for (std::string_view accepted : kCodeLoginAccepted) {
    if (FindCode(chunk, accepted)) return Verdict::kAccepted;
  }
  if (std::optional<size_t> at = FindCode(chunk, kCodeLoginChallenge)) {
    // NOTE: the challenge is taken from where its code stands, not from the chunk's start,
    // and a challenge cut short waits for the rest instead of reading past the chunk.
    std::span<const uint8_t> from_code = chunk.subspan(*at);
    pending_.assign(from_code.begin(),
                    from_code.begin() + static_cast<ptrdiff_t>(std::min(
                                            from_code.size(), kLoginChallengeMessageBytes)));
    if (pending_.size() < kLoginChallengeMessageBytes) return Verdict::kNeedMore;
    return AnswerChallenge();
  }
  if (FindCode(chunk, kCodeLoginRefused)) return Verdict::kRefused;
  if (IsStartOfLoginCode(chunk)) {
    partial_code_.assign(chunk.begin(), chunk.end());
    return Verdict::kNeedMore;
  }
  return Verdict::kFailed;
}

ReplyAssembler::ReplyAssembler() { buffer_.reserve(kInitialReplyCapacity); }

void ReplyAssembler::BeginRequest() {
  length_ = 0;
  held_length_ = 0;
  expected_.reset();
  complete_ = false;
}

void ReplyAssembler::Append(std::span<const uint8_t> bytes) {
  if (buffer_.size() < length_ + bytes.size()) buffer_.resize(length_ + bytes.size());
  std::memcpy(buffer_.data() + length_, bytes.data(), bytes.size());
  length_ += bytes.size();
}

ReplyAssembler::Event ReplyAssembler::Feed(std::span<const uint8_t> chunk) {
  // NOTE: bytes after a completed reply belong to no request: they are dropped, so they
  // can neither grow the picture nor complete a later one.
  if (complete_ || chunk.empty()) return Event::kNone;
  std::vector<uint8_t> joined;
  if (length_ == 0 && held_length_ > 0) {
    // NOTE: a code cut by the end of a read is joined with the chunk that completes it;
    // dropped, it would lose the picture and leave the request to time out.
    joined.assign(held_.begin(), held_.begin() + static_cast<ptrdiff_t>(held_length_));
    joined.insert(joined.end(), chunk.begin(), chunk.end());
    held_length_ = 0;
    chunk = joined;
  }
  if (length_ == 0) {
    if (std::optional<size_t> at = FindCode(chunk, kCodeImageReply)) {
      chunk = chunk.subspan(*at);
    } else if (FindCode(chunk, kCodeNoImage)) {
      complete_ = true;
      return Event::kNoPicture;
    } else {
      HoldCodeStart(chunk);
      return Event::kNone;  // starts no reply
    }
  }
  if (!expected_) {
    // The header may itself arrive in pieces.
    const size_t header_part = std::min(chunk.size(), kImageReplyHeaderBytes - length_);
    Append(chunk.first(header_part));
    chunk = chunk.subspan(header_part);
    if (length_ < kImageReplyHeaderBytes) return Event::kNone;
    const uint32_t expected = ReadLittleEndian32(buffer_.data() + 4);
    if (expected == 0) {
      complete_ = true;
      length_ = 0;
      return Event::kNoPicture;
    }
    if (expected > kMaxPictureBytes) {
      complete_ = true;
      length_ = 0;
      return Event::kTooLarge;
    }
    expected_ = expected;
  }
  const size_t missing = kImageReplyHeaderBytes + *expected_ - length_;
  Append(chunk.first(std::min(missing, chunk.size())));
  if (length_ < kImageReplyHeaderBytes + *expected_) return Event::kNone;
  complete_ = true;
  return Event::kPicture;
}

void ReplyAssembler::HoldCodeStart(std::span<const uint8_t> chunk) {
  held_length_ = 0;
  for (size_t n = std::min(chunk.size(), held_.size()); n > 0; --n) {
    const std::span<const uint8_t> end = chunk.last(n);
    if (std::find(end.begin(), end.end(), uint8_t{0}) != end.end()) continue;
    const std::string_view text(reinterpret_cast<const char*>(end.data()), n);
    if (kCodeImageReply.starts_with(text) || kCodeNoImage.starts_with(text)) {
      std::copy(end.begin(), end.end(), held_.begin());
      held_length_ = n;
      return;
    }
  }
}

std::span<const uint8_t> ReplyAssembler::picture() const {
  if (!complete_ || !expected_ || length_ < kImageReplyHeaderBytes + *expected_) return {};
  return std::span<const uint8_t>(buffer_).subspan(kImageReplyHeaderBytes, *expected_);
}

}  // namespace kavrin
