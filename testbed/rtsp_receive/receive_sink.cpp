/*
 * Turns the frames of an RTSP media source into a file, or into counts alone. Static helpers
 * derive the file extension, the layout and the leading bytes from a subsession's codec name and
 * SDP values before a sink exists. Once playing, the sink asks its source for one frame at a time;
 * the completion callback counts it, writes it and asks for the next. Each frame lands in the same
 * buffer, so it has to be written out before the next request.
 */
#include "testbed/rtsp_receive/receive_sink.h"

#include <cstring>
#include <string_view>

#include "rtsp/base64.h"
#include "rtsp/media_session.h"

namespace testbed {
namespace {

constexpr uint8_t kStartCode[] = {0, 0, 0, 1};

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

ReceiveSink* ReceiveSink::createNew(UsageEnvironment& env, std::string const& path,
                                    FrameLayout layout, std::vector<uint8_t> header,
                                    unsigned bufferSize) {
  FILE* file = nullptr;
  if (!path.empty()) {
    file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
      env.setResultErrMsg("cannot open the output file", errno);
      return nullptr;
    }
  }
  // The sink takes over the open file and closes it in its destructor.
  return new ReceiveSink(env, file, layout, std::move(header), bufferSize);
}

ReceiveSink::ReceiveSink(UsageEnvironment& env, FILE* file, FrameLayout layout,
                         std::vector<uint8_t> header, unsigned bufferSize)
    : MediaSink(env),
      file_(file),
      layout_(layout),
      header_(std::move(header)),
      buffer_(bufferSize) {}

ReceiveSink::~ReceiveSink() {
  if (file_ != nullptr) std::fclose(file_);
}

char const* ReceiveSink::extensionFor(char const* codecName) {
  std::string_view codec(codecName);
  if (codec == "H264") return "h264";
  if (codec == "MP4V-ES") return "m4v";
  if (codec == "JPEG") return "mjpeg";
  if (codec == "PCMU") return "ulaw";
  if (codec == "PCMA") return "alaw";
  // A prefix match, so names with a rate suffix such as "G726-32" are covered too.
  if (codec.starts_with("G726")) return "g726";
  return "bin";
}

FrameLayout ReceiveSink::layoutFor(char const* codecName) {
  std::string_view codec(codecName);
  if (codec == "H264") return FrameLayout::kAnnexB;
  if (codec == "MP4V-ES") return FrameLayout::kMpeg4Elementary;
  return FrameLayout::kAsIs;
}

std::vector<uint8_t> ReceiveSink::headerFor(MediaSubsession const& subsession) {
  std::vector<uint8_t> header;
  switch (layoutFor(subsession.codecName())) {
    case FrameLayout::kAnnexB: {
      // sprop-parameter-sets: base64 NAL units separated by commas (RFC 6184, 8.1).
      std::string_view sets(subsession.fmtp_spropparametersets());
      while (!sets.empty()) {
        size_t comma = sets.find(',');
        // Without a comma, find gives npos and substr takes the whole rest. An entry that fails to
        // decode or is empty is skipped and the later ones still count.
        auto nal = rtsp::Base64Decode(sets.substr(0, comma));
        if (nal && !nal->empty()) {
          header.insert(header.end(), std::begin(kStartCode), std::end(kStartCode));
          header.insert(header.end(), nal->begin(), nal->end());
        }
        sets = comma == std::string_view::npos ? std::string_view() : sets.substr(comma + 1);
      }
      break;
    }
    case FrameLayout::kMpeg4Elementary: {
      // config: the VOS/VO/VOL headers in hexadecimal (RFC 3016, 5.2).
      std::string_view config(subsession.fmtp_config());
      // Two digits make a byte: "B0" gives 11 << 4 | 0 = 176. A pair with a non-hex digit ends the
      // loop but keeps the bytes before it; an odd last digit is ignored.
      for (size_t i = 0; i + 1 < config.size(); i += 2) {
        int high = HexValue(config[i]);
        int low = HexValue(config[i + 1]);
        if (high < 0 || low < 0) break;
        header.push_back(static_cast<uint8_t>(high << 4 | low));
      }
      break;
    }
    case FrameLayout::kAsIs:
      break;
  }
  return header;
}

bool ReceiveSink::continuePlaying() {
  if (fSource == nullptr) return false;
  // Requests a single frame; afterGettingFrame1 calls continuePlaying again to keep the stream
  // going.
  fSource->getNextFrame(buffer_.data(), static_cast<unsigned>(buffer_.size()), afterGettingFrame,
                        this, onSourceClosure, this);
  return true;
}

void ReceiveSink::afterGettingFrame(void* clientData, unsigned frameSize,
                                    unsigned numTruncatedBytes, struct timeval, unsigned) {
  static_cast<ReceiveSink*>(clientData)->afterGettingFrame1(frameSize, numTruncatedBytes);
}

void ReceiveSink::afterGettingFrame1(unsigned frameSize, unsigned numTruncatedBytes) {
  if (frameSize > buffer_.size()) frameSize = static_cast<unsigned>(buffer_.size());
  ++counts_.frames;
  if (layout_ != FrameLayout::kAnnexB) {
    ++counts_.pictures;
  } else if (frameSize >= 2) {
    // A coded slice (types 1 and 5) whose first_mb_in_slice, ue(v), is 0: its first bit is 1.
    unsigned const type = buffer_[0] & 0x1F;
    // Bytes 0x65 0x88 give type 5 with the top bit set, so a picture is counted; a parameter set
    // starting with 0x67 gives type 7 and is not.
    if ((type == 1 || type == 5) && (buffer_[1] & 0x80) != 0) ++counts_.pictures;
  }
  counts_.bytes += frameSize;
  counts_.truncated_bytes += numTruncatedBytes;
  if (file_ != nullptr) {
    // Written with the first frame and then cleared, so it appears once, and a stream without
    // frames leaves an empty file.
    if (!header_.empty()) {
      std::fwrite(header_.data(), 1, header_.size(), file_);
      header_.clear();
    }
    if (layout_ == FrameLayout::kAnnexB) std::fwrite(kStartCode, 1, sizeof kStartCode, file_);
    std::fwrite(buffer_.data(), 1, frameSize, file_);
  }
  // Comes last, because the next frame overwrites buffer_.
  continuePlaying();
}

}  // namespace testbed
