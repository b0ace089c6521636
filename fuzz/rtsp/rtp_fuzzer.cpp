// RTP and RTCP packets into the payload sources with the camera viewer's delivery: the
// first byte picks the format, the rest is a run of length-prefixed packets, each either
// RTP or (by its flag byte) RTCP.
#include <cstdint>
#include <vector>

#include "camera_viewer/rtsp_changes/rtsp_changes.h"
#include "fuzz/rtsp/fuzz_input.h"
#include "rtsp/mpeg4_framer.h"
#include "rtsp/payload_sources.h"
#include "rtsp/rtcp.h"

namespace {

struct Reader {
  FramedSource* source;
  std::vector<uint8_t> buffer;
  unsigned sum = 0;
  void Ask() {
    source->getNextFrame(buffer.data(), static_cast<unsigned>(buffer.size()), AfterFrame, this,
                         nullptr, nullptr);
  }
  static void AfterFrame(void* data, unsigned size, unsigned, struct timeval, unsigned) {
    auto* reader = static_cast<Reader*>(data);
    if (size > reader->buffer.size()) __builtin_trap();
    reader->sum += rtsp_fuzz::Touch(std::span<const uint8_t>(reader->buffer.data(), size));
    reader->Ask();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > rtsp_fuzz::kMaxFuzzInputBytes) return 0;
  static BasicTaskScheduler* scheduler = BasicTaskScheduler::createNew();
  static BasicUsageEnvironment* env = [] {
    BasicUsageEnvironment* created = BasicUsageEnvironment::createNew(*scheduler);
    created->setErrorStream(nullptr);
    InstallLumivoRtspChanges(*created);
    return created;
  }();
  rtsp_fuzz::FuzzInput input(std::span<const uint8_t>(data, size));
  uint8_t options = input.Byte();
  unsigned char payloadFormat = 96;
  MultiFramedRTPSource* source = nullptr;
  switch (options % 5) {
    case 0:
      source = H264VideoRTPSource::createNew(*env, -1, payloadFormat);
      break;
    case 1:
      source = MPEG4ESVideoRTPSource::createNew(*env, -1, payloadFormat);
      break;
    case 2:
      source = JPEGVideoRTPSource::createNew(*env, -1, payloadFormat, 90000, 64, 48);
      break;
    case 3:
      source = SimpleRTPSource::createNew(*env, -1, payloadFormat, 8000, "audio/PCMU", 0, false);
      break;
    default:
      source = SimpleRTPSource::createNew(*env, -1, payloadFormat, 8000, "audio/X", 4, true);
      break;
  }
  // A gap is given up at once, so loss paths run without waiting.
  source->setPacketReorderingThresholdTime(0);
  RTCPInstance* rtcp = RTCPInstance::createNew(*env, -1, source, "fuzz");
  FramedSource* front = source;
  MPEG4VideoStreamDiscreteFramer* framer = nullptr;
  if (options % 5 == 1 && (options & 0x80)) {
    framer = MPEG4VideoStreamDiscreteFramer::createNew(*env, source);
    front = framer;
  }
  // A small reader buffer makes truncation happen.
  Reader reader{front, std::vector<uint8_t>((options & 0x40) ? 64 : 65536)};
  reader.Ask();
  while (!input.empty()) {
    bool isRtcp = input.Byte() & 1;
    std::span<const uint8_t> piece = input.Piece();
    std::vector<uint8_t> exact(piece.begin(), piece.end());
    if (isRtcp) {
      rtcp->handleIncomingPacket(exact);
    } else {
      source->handleIncomingPacket(exact);
    }
    scheduler->singleStep(0);
  }
  scheduler->singleStep(0);
  Medium::close(rtcp);
  Medium::close(framer);
  Medium::close(source);
  rtsp_fuzz::Consume(reader.sum);
  return 0;
}
