/*
 * Specialises the whole-frame sink for MPEG-4 part 2 and adds a fallback decoder configuration.
 * SetSdpConfig parses and stores the bytes, and ConfigurationFor later returns them unless the
 * first frame brings its own video object layer header, so the SDP text has to be set before that
 * frame arrives.
 */
#include "camera_viewer/video/mpeg4_es_decoder_sink.h"

#include <memory>

#include "camera_viewer/kit/mpeg4_video_decoder.h"

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// ISO/IEC 14496-2, 6.2.3: video_object_layer_start_code is 00 00 01 20 to 00 00 01 2F.
bool HasVideoObjectLayer(const uint8_t* data, size_t size) {
  // Writing the bound as i + 4 <= size keeps it correct below four bytes, where size - 4 would
  // wrap around.
  for (size_t i = 0; i + 4 <= size; ++i) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
      if ((data[i + 3] & 0xF0) == 0x20) return true;
      if (data[i + 3] == 0xB6) return false;  // the picture itself begins
    }
  }
  return false;
}

constexpr WholeFrameSinkTraits kMpeg4Traits = {
    .name = "Mpeg4ESDecoderSink",
    .codec = kVideoCodecMpeg4,
    .stream_type = StreamType::kMpeg4Part2,
    .clip = {640, 480},
    .report_decode_errors = false,
};

}  // namespace

Mpeg4ESDecoderSink* Mpeg4ESDecoderSink::createNew(UsageEnvironment& env, unsigned bufferSize,
                                                  StreamStatistics* statistics) {
  auto* sink = new Mpeg4ESDecoderSink(env, statistics);
  if (!sink->AllocateReceiveBuffer(bufferSize)) {
    env.setResultMsg("Mpeg4ESDecoderSink: cannot allocate the receive buffer");
    Medium::close(sink);
    return nullptr;
  }
  return sink;
}

Mpeg4ESDecoderSink::Mpeg4ESDecoderSink(UsageEnvironment& env, StreamStatistics* statistics)
    : WholeFrameDecoderSink(env, statistics, kMpeg4Traits, std::make_unique<MPEG4VideoDecoder>()) {}

bool Mpeg4ESDecoderSink::SetSdpConfig(std::string_view hex) {
  // The even length also keeps hex[i + 1] in range below. Empty text passes and stores an empty
  // configuration.
  if (hex.size() % 2 != 0 || hex.size() / 2 > kMaxMpeg4ConfigBytes) return false;
  std::vector<uint8_t> config;
  config.reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int high = HexDigit(hex[i]);
    const int low = HexDigit(hex[i + 1]);
    if (high < 0 || low < 0) return false;
    // The first digit is the high half: "2F" gives 2 << 4 | 15 = 47.
    config.push_back(static_cast<uint8_t>(high << 4 | low));
  }
  // Assigned only after every digit has parsed, so a rejected text leaves the earlier
  // configuration untouched.
  fSdpConfig = std::move(config);
  return true;
}

std::vector<uint8_t> Mpeg4ESDecoderSink::ConfigurationFor(const uint8_t* first_frame, size_t size) {
  if (HasVideoObjectLayer(first_frame, size)) return {};
  return fSdpConfig;
}
