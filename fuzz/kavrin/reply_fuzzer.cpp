// The pull DVR's replies as a connection sees them: a login parse until a verdict, then
// picture replies, each request's reply fed chunk by chunk. The first byte tells after how
// many chunks a new request begins.
#include <cstdint>
#include <vector>

#include "fuzz/kavrin/fuzz_pieces.h"
#include "pull_dvr_viewer/protocol/pull_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kavrin_fuzz::kMaxFuzzInputBytes) return 0;
  kavrin_fuzz::Pieces pieces(std::span<const uint8_t>(data, size));
  const unsigned request_every = 1 + pieces.Byte() % 16;
  kavrin::LoginParser login(kavrin::MakeCredentialBlock("admin", "1234"));
  kavrin::ReplyAssembler reply;
  bool logged_in = false;
  unsigned chunks = 0;
  unsigned sum = 0;
  while (!pieces.empty()) {
    std::span<const uint8_t> chunk = pieces.Next();
    // An exact-size copy: a read past a chunk trips the address sanitizer.
    std::vector<uint8_t> exact(chunk.begin(), chunk.end());
    if (!logged_in) {
      const auto verdict = login.Feed(exact);
      if (verdict == kavrin::LoginParser::Verdict::kChallenge)
        sum += kavrin_fuzz::Touch(login.answer());
      logged_in = verdict != kavrin::LoginParser::Verdict::kNeedMore;
      continue;
    }
    if (chunks++ % request_every == 0) reply.BeginRequest();
    const auto event = reply.Feed(exact);
    if (event == kavrin::ReplyAssembler::Event::kPicture) {
      const auto picture = reply.picture();
      if (picture.empty() || picture.size() > kavrin::kMaxPictureBytes) __builtin_trap();
      sum += kavrin_fuzz::Touch(picture);
    }
  }
  // Keeps the reads of every output byte.
  asm volatile("" : : "r"(sum));
  return 0;
}
