#include "camera_viewer/connection/url_helpers.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// RFC 3986, 3.1: scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ), here followed by "//".
size_t AuthorityStart(std::string_view url) {
  size_t i = 0;
  if (!url.empty() && IsAlpha(url[0])) {
    while (i < url.size() && (IsAlpha(url[i]) || IsDigit(url[i]) || url[i] == '+' ||
                              url[i] == '-' || url[i] == '.')) {
      ++i;
    }
    if (url.substr(i, 3) == "://") return i + 3;
  }
  if (url.substr(0, 2) == "//") return 2;
  return 0;
}

// RFC 3986, 3.2: the authority runs to the first '/', '?' or '#'.
size_t AuthorityEnd(std::string_view url) {
  size_t end = url.find_first_of("/?#", AuthorityStart(url));
  return end == std::string_view::npos ? url.size() : end;
}

// "host[:port]" of the authority, without "user[:password]@".
std::string_view HostAndPort(std::string_view url) {
  const size_t start = AuthorityStart(url);
  std::string_view authority = url.substr(start, AuthorityEnd(url) - start);
  const size_t at = authority.rfind('@');
  if (at != std::string_view::npos) authority.remove_prefix(at + 1);
  return authority;
}

}  // namespace

int32_t UrlPort(std::string_view url) {
  std::string_view host_port = HostAndPort(url);
  const size_t colon = host_port.find(':');
  if (colon == std::string_view::npos) return 0;
  std::string_view text = host_port.substr(colon + 1);
  // NOTE: at most five digits are read, so no run of digits from a page can overflow.
  if (text.empty() || text.size() > 5) return -1;
  int32_t port = 0;
  for (char c : text) {
    if (!IsDigit(c)) return -1;
    port = port * 10 + (c - '0');
  }
  return port >= 1 && port <= 65535 ? port : -1;
}

std::string UrlHost(std::string_view url) {
  std::string_view host_port = HostAndPort(url);
  return std::string(host_port.substr(0, host_port.find(':')));
}

std::string UrlPath(std::string_view url) {
  const size_t end = AuthorityEnd(url);
  if (end >= url.size() || url[end] != '/') return std::string();
  return std::string(url.substr(end));
}

std::optional<std::string> ResolveHostAddress(std::string_view host) {
  // RFC 1035, 2.3.4: a name is at most 255 octets.
  if (host.empty() || host.size() > 255) return std::nullopt;
  const std::string name(host);
  struct addrinfo hints {};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  struct addrinfo* answer = nullptr;
  if (getaddrinfo(name.c_str(), nullptr, &hints, &answer) != 0 || answer == nullptr) {
    return std::nullopt;
  }
  std::optional<std::string> address;
  for (const struct addrinfo* a = answer; a != nullptr; a = a->ai_next) {
    if (a->ai_family != AF_INET || a->ai_addr == nullptr) continue;
    char text[INET_ADDRSTRLEN] = {};
    const auto* ipv4 = reinterpret_cast<const struct sockaddr_in*>(a->ai_addr);
    if (inet_ntop(AF_INET, &ipv4->sin_addr, text, sizeof text) != nullptr) {
      address = text;
      break;
    }
  }
  freeaddrinfo(answer);
  return address;
}

UploadAddress UploadAddressFromUrl(std::string_view url) {
  UploadAddress address;
  address.host = UrlHost(url);
  const int32_t port = UrlPort(url);
  if (port > 0) address.port = port;
  return address;
}
