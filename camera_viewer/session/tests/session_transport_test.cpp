/*
 * Checks how the two mode numbers and the HTTP port turn into a session's transport flags and
 * tunnel port, and that a keep-alive request on a fresh context is refused.
 */
#include <gtest/gtest.h>

#include "camera_viewer/session/rtsp_session_thread.h"

namespace {

TEST(SessionTransport, TableOfTransportWords) {
  struct Case {
    int16_t tcp_mode;
    int16_t transport_mode;
    int32_t http_port;
    bool tcp;
    bool multicast;
    uint16_t tunnel;
  };
  // Each row gives the two modes and the port, then the expected flags and tunnel port. The tunnel
  // port is 16 bits wide: 65616 is 65536 + 80 and gives 80, and -1 gives 65535.
  constexpr Case kCases[] = {
      {0, 0, 8080, false, false, 0},                                  // UDP
      {1, 0, 8080, true, false, 0},                                   // TCP
      {1, 1, 8080, true, false, 8080},                                // HTTP through HttpPort
      {1, 1, 65616, true, false, 80},                                 // the low 16 bits of HttpPort
      {1, 1, -1, true, false, 65535},  {2, 2, 8080, false, true, 0},  // multicast
      {0, 1, 554, true, false, 554},  // other pairs: TCP, tunnelled when the mode is HTTP
      {2, 0, 554, true, false, 0},     {0, 2, 554, true, false, 0},
  };
  for (const Case& c : kCases) {
    // Names the failing row in the test output, as all rows share the same three checks.
    SCOPED_TRACE(testing::Message()
                 << c.tcp_mode << "," << c.transport_mode << " port " << c.http_port);
    SessionTransport transport = SessionTransportFor(c.tcp_mode, c.transport_mode, c.http_port);
    EXPECT_EQ(transport.streamUsingTcp, c.tcp);
    EXPECT_EQ(transport.forceMulticast, c.multicast);
    EXPECT_EQ(transport.tunnelPort, c.tunnel);
  }
}

TEST(SessionTransport, NoKeepAliveWithoutARunningSession) {
  ConnectionContext context;
  EXPECT_FALSE(RequestKeepAlive(context));
}

}  // namespace
