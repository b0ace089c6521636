// RTSP replies and interleaved frames as a connection delivers them: the stream parsed
// whole must give the same units as the stream fed in arbitrary pieces.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/rtsp/fuzz_input.h"
#include "rtsp/rtsp_reply.h"

namespace {

struct Unit {
  bool interleaved;
  unsigned channel;
  std::string bytes;
  bool operator==(Unit const&) const = default;
};

// Parses units off the front; returns false when the stream is corrupted.
bool ParseAll(std::span<const uint8_t> stream, bool expectBody, std::vector<Unit>& units,
              size_t& consumed) {
  consumed = 0;
  while (consumed < stream.size()) {
    rtsp::StreamUnit unit;
    rtsp::ParseStatus status = rtsp::ParseStreamUnit(stream.subspan(consumed), unit, expectBody);
    if (status == rtsp::ParseStatus::kCorrupted) return false;
    if (status == rtsp::ParseStatus::kNeedsMoreInput) break;
    if (unit.consumed == 0) __builtin_trap();  // no progress
    if (unit.kind == rtsp::StreamUnit::Kind::kInterleaved) {
      units.push_back({true, unit.channel, std::string(unit.payload.begin(), unit.payload.end())});
    } else {
      units.push_back({false, unit.reply.statusCode, unit.reply.headerBlock + unit.reply.body});
      rtsp::TransportHeader transport;
      if (std::string const* value = unit.reply.header("Transport")) {
        rtsp::ParseTransportHeader(*value, transport);
      }
      if (std::string const* value = unit.reply.header("Session")) {
        (void)rtsp::ParseSessionHeader(*value);
      }
    }
    consumed += unit.consumed;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > rtsp_fuzz::kMaxFuzzInputBytes) return 0;
  rtsp_fuzz::FuzzInput input(std::span<const uint8_t>(data, size));
  bool expectBody = input.Byte() & 1;
  unsigned step = input.Byte() % 64 + 1;
  std::span<const uint8_t> stream = input.Rest();
  std::vector<uint8_t> exact(stream.begin(), stream.end());

  std::vector<Unit> whole;
  size_t wholeConsumed = 0;
  bool wholeOk = ParseAll(exact, expectBody, whole, wholeConsumed);

  // The same bytes arriving `step` at a time, parsed as they come.
  std::vector<Unit> pieces;
  std::vector<uint8_t> buffer;
  bool piecesOk = true;
  for (size_t offset = 0; offset < exact.size() && piecesOk; offset += step) {
    size_t end = std::min(exact.size(), offset + step);
    buffer.insert(buffer.end(), exact.begin() + static_cast<long>(offset),
                  exact.begin() + static_cast<long>(end));
    size_t consumed = 0;
    piecesOk = ParseAll(buffer, expectBody, pieces, consumed);
    buffer.erase(buffer.begin(), buffer.begin() + static_cast<long>(consumed));
  }
  if (wholeOk && piecesOk && whole != pieces) __builtin_trap();
  return 0;
}
