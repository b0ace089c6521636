// Session descriptions, parsed and built into a session.
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz/rtsp/fuzz_input.h"
#include "rtsp/media_session.h"
#include "rtsp/sdp.h"

// Takes one input through the session description code twice: first straight to the parser, then
// through MediaSession, which builds its subsessions from the same text. Both passes add field
// sizes and numbers to one sum, which goes to Consume at the end. A text the parser rejects still
// goes on to the session, and a null session counts as a normal outcome.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > rtsp_fuzz::kMaxFuzzInputBytes) return 0;
  std::string text(reinterpret_cast<char const*>(data), size);
  auto sdp = rtsp::ParseSdp(text);
  unsigned sum = 0;
  if (sdp) {
    for (rtsp::SdpMedia const& media : sdp->media) {
      sum += static_cast<unsigned>(media.codecName.size() + media.controlPath.size()) +
             media.videoWidth + media.timestampFrequency;
    }
  }
  // The session as the client builds it.
  static BasicTaskScheduler* scheduler = BasicTaskScheduler::createNew();
  static BasicUsageEnvironment* env = [] {
    BasicUsageEnvironment* created = BasicUsageEnvironment::createNew(*scheduler);
    created->setErrorStream(nullptr);
    return created;
  }();
  MediaSession* session = MediaSession::createNew(*env, text.c_str());
  if (session != nullptr) {
    MediaSubsessionIterator iterator(*session);
    while (MediaSubsession* subsession = iterator.next()) {
      sum += subsession->videoWidth() + subsession->rtpTimestampFrequency() +
             static_cast<unsigned>(std::string(subsession->fmtp_config()).size() +
                                   std::string(subsession->fmtp_spropparametersets()).size());
    }
    // The session is made anew for each input, so it's closed here; the static scheduler and
    // environment stay for the next run.
    Medium::close(session);
  }
  rtsp_fuzz::Consume(sum);
  return 0;
}
