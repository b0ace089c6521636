/*
 * Checks the process-wide count of Winsock starts: which version each start is granted, that a
 * cleanup ends one start, and that a module's start and end stay balanced. Counts are compared
 * with one read when the test begins, since the process may already hold starts. Injected failures
 * and a lowered highest version are shared state too, so they are used up or reset before a test
 * returns.
 */
#include "platform/sockets/winsock.h"

#include <gtest/gtest.h>

namespace {

TEST(Winsock, StartsAreCountedAndEachCleanupEndsOne) {
  struct VersionCase {
    WORD requested;
    int result;
    WORD granted;
  };
  constexpr VersionCase kCases[] = {
      {0x0002, 0, 0x0002},                   // 2.0
      {0x0202, 0, 0x0202},                   // 2.2
      {0x0303, 0, 0x0202},                   // above the highest: 2.2
      {0x0101, 0, 0x0101},                   // 1.1
      {0x0000, WSAVERNOTSUPPORTED, 0x0202},  // below 1.0
  };
  const int before = platform::WinsockStartCount();
  int started = 0;
  for (const VersionCase& c : kCases) {
    WSADATA data;
    // No row grants this value, so a start that left wVersion unwritten would be noticed, in the
    // failing row too.
    data.wVersion = 0xBEEF;
    EXPECT_EQ(WSAStartup(c.requested, &data), c.result) << std::hex << c.requested;
    EXPECT_EQ(data.wVersion, c.granted) << std::hex << c.requested;
    EXPECT_EQ(data.wHighVersion, 0x0202);
    if (c.result == 0) ++started;
  }
  EXPECT_EQ(platform::WinsockStartCount(), before + started);
  for (int i = 0; i < started; ++i) EXPECT_EQ(WSACleanup(), 0);
  EXPECT_EQ(platform::WinsockStartCount(), before);
  // With starts held from before, one more cleanup would end one of those instead of failing.
  if (before == 0) {
    EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
  }
}

TEST(Winsock, TheHookFailsOnlyTheNextStartsWithTheVersionsTheyReport) {
  const int before = platform::WinsockStartCount();
  // Queued failures are taken in order, one per start: 0x0101, then 0x0002, after which the third
  // start succeeds.
  platform::WinsockTestFailNextStartup(0x0101);
  platform::WinsockTestFailNextStartup(0x0002);
  WSADATA data;
  EXPECT_EQ(WSAStartup(0x0002, &data), WSASYSNOTREADY);
  EXPECT_EQ(data.wVersion, 0x0101);
  EXPECT_EQ(WSAStartup(0x0002, &data), WSASYSNOTREADY);
  EXPECT_EQ(data.wVersion, 0x0002);
  EXPECT_EQ(platform::WinsockStartCount(), before);
  EXPECT_EQ(WSAStartup(0x0002, &data), 0);
  EXPECT_EQ(platform::WinsockStartCount(), before + 1);
  EXPECT_EQ(WSACleanup(), 0);
}

TEST(Winsock, AnOlderLibraryGrantsItsHighestVersion) {
  platform::WinsockTestSetHighestVersion(0x0101);
  WSADATA data;
  EXPECT_EQ(WSAStartup(0x0002, &data), 0);
  EXPECT_EQ(data.wVersion, 0x0101);
  EXPECT_EQ(data.wHighVersion, 0x0101);
  EXPECT_EQ(WSAStartup(0x0001, &data), 0);
  EXPECT_EQ(data.wVersion, 0x0001);
  EXPECT_EQ(WSACleanup(), 0);
  EXPECT_EQ(WSACleanup(), 0);
  // Zero brings back the 2.2 limit; without it, later tests in the process would still be granted
  // 1.1 at most.
  platform::WinsockTestSetHighestVersion(0);
  EXPECT_EQ(WSAStartup(0x0002, &data), 0);
  EXPECT_EQ(data.wVersion, 0x0002);
  EXPECT_EQ(data.wHighVersion, 0x0202);
  EXPECT_EQ(WSACleanup(), 0);
}

}  // namespace

// A module's start is made once and ended once; a failed start is never ended, so another
// module's start in the process survives it.
TEST(Winsock, AModuleEndsOnlyTheStartItMade) {
  const int before = platform::WinsockStartCount();
  WSADATA other;
  ASSERT_EQ(WSAStartup(0x0002, &other), 0);  // another module's start

  platform::WinsockModuleStart module;
  platform::WinsockTestFailNextStartup(0x0101);
  WORD reported = 0;
  EXPECT_EQ(module.Start(0x0002, &reported), WSASYSNOTREADY);
  EXPECT_EQ(reported, 0x0101);
  // The failed start left the module nothing to end, so the other start is still counted.
  module.End();
  EXPECT_EQ(platform::WinsockStartCount(), before + 1);

  EXPECT_EQ(module.Start(0x0002, &reported), 0);
  // A repeated start succeeds but adds nothing to the count.
  EXPECT_EQ(module.Start(0x0002, &reported), 0);
  EXPECT_EQ(platform::WinsockStartCount(), before + 2);
  module.End();
  module.End();
  EXPECT_EQ(platform::WinsockStartCount(), before + 1);
  EXPECT_EQ(module.Start(0x0002, &reported), 0);  // a module loaded again starts again
  EXPECT_EQ(platform::WinsockStartCount(), before + 2);
  module.End();

  EXPECT_EQ(WSACleanup(), 0);
  EXPECT_EQ(platform::WinsockStartCount(), before);
}
