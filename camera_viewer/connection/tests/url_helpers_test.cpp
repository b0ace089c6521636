#include "camera_viewer/connection/url_helpers.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

struct UrlCase {
  std::string_view url;
  std::string_view host;
  int32_t port;  // UrlPort: 0 none, -1 not a port
  std::string_view path;
};

constexpr UrlCase kUrlCases[] = {
    // As they always were.
    {"rtsp://10.0.0.5/live.sdp", "10.0.0.5", 0, "/live.sdp"},
    {"rtsp://10.0.0.5:8554", "10.0.0.5", 8554, ""},
    {"rtsp://cam:8554/live", "cam", 8554, "/live"},
    {"rtsp://cam:8554/live?res=hi&fps=25", "cam", 8554, "/live?res=hi&fps=25"},
    {"http://cam:8080/audio/transmit.cgi", "cam", 8080, "/audio/transmit.cgi"},
    {"10.0.0.5:554/x", "10.0.0.5", 554, "/x"},
    {"cam/live", "cam", 0, "/live"},
    {"", "", 0, ""},
    // A host without port or path is still the host.
    {"rtsp://camera", "camera", 0, ""},
    // The scheme in any case, and only at the start.
    {"RTSP://Cam:9000/a", "Cam", 9000, "/a"},
    {"Http://cam/a", "cam", 0, "/a"},
    {"cam/redirect?to=rtsp://other:99/x", "cam", 0, "/redirect?to=rtsp://other:99/x"},
    // The port from the authority only: a colon in the path or query is not a port.
    {"rtsp://cam/live?time=12:30", "cam", 0, "/live?time=12:30"},
    {"rtsp://cam/a:554", "cam", 0, "/a:554"},
    // Port 1 to 65535, or none.
    {"rtsp://cam:1/a", "cam", 1, "/a"},
    {"rtsp://cam:65535/a", "cam", 65535, "/a"},
    {"rtsp://cam:65536/a", "cam", -1, "/a"},
    {"rtsp://cam:0/a", "cam", -1, "/a"},
    {"rtsp://cam:99999999999999999999/a", "cam", -1, "/a"},
    {"rtsp://cam:/a", "cam", -1, "/a"},
    {"rtsp://cam:80x/a", "cam", -1, "/a"},
    // User information is not the host.
    {"rtsp://user:secret@cam:8554/a", "cam", 8554, "/a"},
    {"rtsp://user@cam/a", "cam", 0, "/a"},
    // No host at all.
    {"rtsp:///live", "", 0, "/live"},
    {"rtsp://:8554/live", "", 8554, "/live"},
};

TEST(UrlHelpers, SplitHostPortAndPath) {
  for (const UrlCase& c : kUrlCases) {
    SCOPED_TRACE(std::string(c.url));
    EXPECT_EQ(UrlHost(c.url), c.host);
    EXPECT_EQ(UrlPort(c.url), c.port);
    EXPECT_EQ(UrlPath(c.url), c.path);
  }
}

TEST(UrlHelpers, UploadAddressDefaultsToPort80) {
  struct UploadCase {
    std::string_view url;
    std::string_view host;
    int32_t port;
  };
  constexpr UploadCase kCases[] = {
      {"http://cam/audio/transmit.cgi", "cam", 80},
      {"http://cam:8080/audio/transmit.cgi", "cam", 8080},
      {"http://cam:70000/audio", "cam", 80},
      {"http://cam/audio?at=1:2", "cam", 80},
      {"HTTP://user:pw@cam:81", "cam", 81},
  };
  for (const UploadCase& c : kCases) {
    SCOPED_TRACE(std::string(c.url));
    UploadAddress address = UploadAddressFromUrl(c.url);
    EXPECT_EQ(address.host, c.host);
    EXPECT_EQ(address.port, c.port);
  }
}

TEST(UrlHelpers, ResolvesDottedAndLocalNamesOnly) {
  EXPECT_EQ(ResolveHostAddress("10.0.0.5"), "10.0.0.5");
  EXPECT_EQ(ResolveHostAddress("localhost"), "127.0.0.1");
  EXPECT_EQ(ResolveHostAddress(""), std::nullopt);
  EXPECT_EQ(ResolveHostAddress(std::string(300, 'a')), std::nullopt);
  EXPECT_EQ(ResolveHostAddress("no-such-camera.invalid"), std::nullopt);
}

}  // namespace
