#include "rtsp/auth_challenge.h"

#include <cctype>

namespace rtsp {
namespace {

bool IsTokenChar(char c) {
  // RFC 2616, 2.2: any CHAR except CTLs and separators.
  if (c <= 32 || c >= 127) return false;
  return std::string_view("()<>@,;:\\\"/[]?={}").find(c) == std::string_view::npos;
}

void SkipBlanks(std::string_view& s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view Token(std::string_view& s) {
  size_t n = 0;
  while (n < s.size() && IsTokenChar(s[n])) ++n;
  std::string_view token = s.substr(0, n);
  s.remove_prefix(n);
  return token;
}

// Reads a quoted-string (RFC 2616, 2.2) at the start of `s`; false when unterminated.
bool QuotedString(std::string_view& s, std::string& out) {
  s.remove_prefix(1);  // the opening quote
  while (!s.empty()) {
    char c = s.front();
    s.remove_prefix(1);
    if (c == '"') return true;
    if (c == '\\' && !s.empty()) {
      c = s.front();
      s.remove_prefix(1);
    }
    out += c;
  }
  return false;
}

// Whether `s` starts a new challenge ("scheme" followed by a blank and a parameter or the
// end) rather than another parameter ("name=").
bool StartsChallenge(std::string_view s) {
  std::string_view token = Token(s);
  if (token.empty()) return false;
  SkipBlanks(s);
  return s.empty() || s.front() != '=';
}

}  // namespace

std::string const* AuthChallenge::param(std::string_view name) const {
  for (auto const& [key, value] : params) {
    if (key == name) return &value;
  }
  return nullptr;
}

std::vector<AuthChallenge> ParseChallenges(std::string_view s) {
  std::vector<AuthChallenge> challenges;
  if (s.size() > kMaxChallengeBytes) return challenges;
  while (true) {
    // Skip blanks and empty list elements.
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == ',')) {
      s.remove_prefix(1);
    }
    if (s.empty()) break;
    std::string_view scheme = Token(s);
    if (scheme.empty()) break;
    AuthChallenge challenge;
    challenge.scheme = Lower(scheme);
    bool malformed = false;
    while (true) {
      std::string_view before = s;
      while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == ',')) {
        s.remove_prefix(1);
      }
      if (s.empty()) break;
      if (StartsChallenge(s)) {
        // The next challenge begins; leave it for the outer loop.
        s = before;
        break;
      }
      std::string_view name = Token(s);
      SkipBlanks(s);
      if (name.empty() || s.empty() || s.front() != '=') {
        malformed = true;
        break;
      }
      s.remove_prefix(1);
      SkipBlanks(s);
      std::string value;
      if (!s.empty() && s.front() == '"') {
        if (!QuotedString(s, value)) {
          malformed = true;
          break;
        }
      } else {
        value = std::string(Token(s));
      }
      if (challenge.params.size() < kMaxChallengeParams) {
        challenge.params.emplace_back(Lower(name), std::move(value));
      }
    }
    if (malformed) break;
    challenges.push_back(std::move(challenge));
  }
  return challenges;
}

}  // namespace rtsp
