// The audio port as the control sees it: each chunk through the audio connection's reply
// handling; sound chunks into the bounded queue (small here, so drops happen), taken out at
// a pace the input chooses and decoded; the encoder fed the same bytes as PCM. The first
// byte is the channel, the second how many chunks arrive per take.
#include <cstdint>
#include <vector>

#include "fuzz/kavrin/fuzz_pieces.h"
#include "pull_dvr_viewer/protocol/audio_reply.h"
#include "pull_dvr_viewer/sound/gsm_converter.h"
#include "pull_dvr_viewer/sound/received_audio_queue.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kavrin_fuzz::kMaxFuzzInputBytes) return 0;
  kavrin_fuzz::Pieces pieces(std::span<const uint8_t>(data, size));
  const int channel = pieces.Byte() % 20;
  const unsigned take_every = 1 + pieces.Byte() % 8;
  kavrin::AudioReplyHandler handler(kavrin::MakeCredentialBlock("admin", "1234"), channel);
  kavrin::ReceivedAudioQueue queue(3000);
  queue.Start();
  kavrin::GsmConverter decoder(kavrin::GsmConverter::Direction::kGsmToPcm);
  kavrin::GsmConverter encoder(kavrin::GsmConverter::Direction::kPcmToGsm);
  std::vector<uint8_t> out;
  unsigned chunks = 0;
  unsigned sum = 0;
  while (!pieces.empty()) {
    std::span<const uint8_t> chunk = pieces.Next();
    // An exact-size copy: a read past a chunk trips the address sanitizer.
    std::vector<uint8_t> exact(chunk.begin(), chunk.end());
    const auto action = handler.Feed(exact);
    if (action == kavrin::AudioReplyHandler::Action::kSendAnswer) {
      sum += kavrin_fuzz::Touch(handler.answer());
    }
    if (action == kavrin::AudioReplyHandler::Action::kQueue) queue.Push(exact);
    if (++chunks % take_every != 0) continue;
    kavrin::ReceivedAudioQueue::Taken taken;
    if (queue.Take(&taken)) {
      if (taken.restart) {
        if (taken.stream_offset % kavrin::kGsmBlockBytes != 0) __builtin_trap();
        decoder.Reset();
      }
      const size_t before = decoder.pending();
      if (!decoder.Convert(taken.bytes.data(), taken.bytes.size(), &out)) __builtin_trap();
      if (out.size() !=
          (before + taken.bytes.size()) / kavrin::kGsmBlockBytes * kavrin::kPcmBlockBytes) {
        __builtin_trap();
      }
      sum += kavrin_fuzz::Touch(out);
    }
    if (!encoder.Convert(exact.data(), exact.size(), &out)) __builtin_trap();
    if (out.size() % kavrin::kGsmBlockBytes != 0) __builtin_trap();
    sum += kavrin_fuzz::Touch(out);
  }
  // Keeps the reads of every output byte.
  asm volatile("" : : "r"(sum));
  return 0;
}
