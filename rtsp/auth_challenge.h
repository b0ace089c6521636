#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rtsp {

// Longest challenge header value and most parameters read from one challenge.
constexpr size_t kMaxChallengeBytes = 4096;
constexpr size_t kMaxChallengeParams = 16;

// One challenge of a WWW-Authenticate header, RFC 2617, 1.2: the scheme and its
// parameters, names in lower case, quoted values unquoted.
struct AuthChallenge {
  std::string scheme;  // lower case: "digest", "basic" ...
  std::vector<std::pair<std::string, std::string>> params;

  // The value of a parameter (name in lower case), or nullptr.
  std::string const* param(std::string_view name) const;
};

// Parses the value of one WWW-Authenticate header: one or more challenges separated by
// commas, parameters in any order. Malformed parts end the parse; what came before stays.
std::vector<AuthChallenge> ParseChallenges(std::string_view headerValue);

}  // namespace rtsp
