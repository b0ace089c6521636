#pragma once
// Splitting a camera URL into host, port and path, and resolving the host. The URL is
// "[scheme://][user[:password]@]host[:port][/path[?query]]"; the scheme (any letters, matched
// without regard to case) is recognised only at the start, and host and port are taken from
// the authority alone, so a colon in the path or query is never read as a port.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The authority's port: 1 to 65535; 0 when the authority names no port; -1 when it has a
// port text that is not a port (empty, not all digits, 0 or above 65535).
int32_t UrlPort(std::string_view url);

// The authority's host (user information left out); empty when there is none.
std::string UrlHost(std::string_view url);

// The path from the first '/' after the authority to the end, query included; empty when
// the URL has no path.
std::string UrlPath(std::string_view url);

// The first IPv4 address of `host` in dotted decimal form, from the system resolver;
// nullopt for an empty host or one the resolver does not know.
std::optional<std::string> ResolveHostAddress(std::string_view host);

// Host and port of the audio upload address: port 80 unless the authority names a port.
struct UploadAddress {
  std::string host;
  int32_t port = 80;
};
UploadAddress UploadAddressFromUrl(std::string_view url);
