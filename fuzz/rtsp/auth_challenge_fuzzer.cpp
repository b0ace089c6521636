// WWW-Authenticate challenges: the parser, the camera viewer's choice among them, and the
// Authorization header built from what it accepted.
#include <cstdint>
#include <string>
#include <string_view>

#include "camera_viewer/rtsp_changes/lumivo_operations.h"
#include "fuzz/rtsp/fuzz_input.h"
#include "rtsp/auth_challenge.h"
#include "rtsp/authenticator.h"
#include "rtsp/rtsp_client.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > rtsp_fuzz::kMaxFuzzInputBytes) return 0;
  std::string text(reinterpret_cast<char const*>(data), size);
  unsigned sum = 0;
  for (rtsp::AuthChallenge const& challenge : rtsp::ParseChallenges(text)) {
    sum += static_cast<unsigned>(challenge.scheme.size());
    for (auto const& [name, value] : challenge.params) {
      sum += static_cast<unsigned>(name.size() + value.size());
    }
  }
  static BasicTaskScheduler* scheduler = BasicTaskScheduler::createNew();
  static BasicUsageEnvironment* env = [] {
    BasicUsageEnvironment* created = BasicUsageEnvironment::createNew(*scheduler);
    created->setErrorStream(nullptr);
    return created;
  }();
  static RTSPClient* client = RTSPClient::createNew(*env);
  LumivoRtspOperations operations;
  Authenticator authenticator("user", "password");
  std::string_view cursor = text;
  operations.checkForAuthenticationFailure(*client, 401, cursor, &authenticator);
  if (cursor.size() > text.size()) __builtin_trap();
  std::string header =
      operations.createAuthenticatorString(*client, &authenticator, "DESCRIBE", "rtsp://h/");
  // A header is one line: no peer value may add a line break.
  if (!header.empty() && header.find_first_of("\r\n") != header.size() - 2) __builtin_trap();
  rtsp_fuzz::Consume(sum + static_cast<unsigned>(header.size()));
  return 0;
}
