// Drelin's pan, tilt, zoom and focus commands in the built container against the stream DVR
// simulator, which logs every 56-byte command it receives in hex.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <future>
#include <string>
#include <vector>

#include "platform/tests/time_scale.h"
#include "stream_dvr_viewer/tests/drelin_live_support.h"

namespace {

using drelin_test::DvrSimulator;
using drelin_test::RunDrelin;
using drelin_test::Scratch;
using namespace std::chrono_literals;

const std::string kNotConnected =
    "{\"messagebox\":{\"text\":\"Control socket isn't connected !!!\"";

int Occurrences(const std::string& text, const std::string& needle) {
  int count = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
    ++count;
  }
  return count;
}

// The 56 bytes of a command in the simulator's hex: "kwel2\0", type 1, the camera's low 16
// bits, the code, 38 zero bytes, "dulp2\0".
std::string CommandHex(long camera, int code) {
  char fields[13];
  std::snprintf(fields, sizeof(fields), "0100%02x%02x%02x%02x", static_cast<int>(camera & 0xFF),
                static_cast<int>((camera >> 8) & 0xFF), code & 0xFF, (code >> 8) & 0xFF);
  return "6b77656c3200" + std::string(fields) + std::string(76, '0') + "64756c703200";
}

std::vector<std::string> LoggedCommands(const DvrSimulator& dvr) {
  std::vector<std::string> commands;
  for (const std::string& line : dvr.Log()) {
    const size_t at = line.find("\"hex\": \"");
    if (line.find("\"command\"") == std::string::npos || at == std::string::npos) continue;
    commands.push_back(line.substr(at + 8, 112));
  }
  return commands;
}

struct Method {
  const char* name;
  int code;
};

constexpr std::array<Method, 10> kMethods = {{{"DoPTZStop", 0x0000},
                                              {"DoPTZUp", 0x0001},
                                              {"DoPTZDown", 0x0010},
                                              {"DoPTZLeft", 0x0011},
                                              {"DoPTZRight", 0x0100},
                                              {"DoPTZZIn", 0x0101},
                                              {"DoPTZZOut", 0x0110},
                                              {"DoPTZFIn", 0x0111},
                                              {"DoPTZFOut", 0x1000},
                                              {"DoPTZAuto", 0x1001}}};

TEST(DrelinCommands, EveryMethodAndCameraReachesTheDvrByteExact) {
  Scratch scratch;
  DvrSimulator dvr(scratch.folder() + "/dvr", {"2=mpeg4:352x288"});
  ASSERT_FALSE(dvr.address().empty());
  // Before the first stream connection: the box, nothing sent.
  std::string script = "size 320 240\ncall DoSetServerIP " + dvr.address() +
                       "\ncall DoSetCameraID 2\ncall DoPTZUp\ncall DoConnect\nwait " +
                       ScaledMs(2500) + "\n";
  std::vector<std::string> expected;
  for (long camera : {2L, 5L, 70000L}) {
    script += "call DoSetCameraID " + std::to_string(camera) + "\n";
    for (const Method& method : kMethods) {
      script += std::string("call ") + method.name + "\n";
      expected.push_back(CommandHex(camera, method.code));
    }
  }
  // DoDisconnect leaves the command connection open: commands still arrive.
  script += "call DoSetCameraID 2\ncall DoDisconnect\ncall DoPTZZIn\nwait 300\n";
  expected.push_back(CommandHex(2, 0x0101));
  const std::string output = RunDrelin(scratch, script);
  EXPECT_EQ(Occurrences(output, kNotConnected), 1) << output;
  ASSERT_TRUE(dvr.WaitFor(expected.back(), 3s));
  EXPECT_EQ(LoggedCommands(dvr), expected);
  // The published vectors: DoPTZUp with camera 5, camera 2 with 0x0101.
  EXPECT_EQ(CommandHex(5, 1),
            "6b77656c3200"
            "010005000100" +
                std::string(76, '0') + "64756c703200");
  EXPECT_EQ(dvr.Count("\"stray\""), 0);
}

// A DVR that resets the command connection: the next command fails quietly (no SIGPIPE ends
// the container), the one after shows the box; the stream stays up.
TEST(DrelinCommands, AResetCommandConnectionFailsHarmlesslyThenShowsTheBox) {
  Scratch scratch;
  DvrSimulator dvr(scratch.folder() + "/dvr", {"2=mpeg4:352x288"});
  ASSERT_FALSE(dvr.address().empty());
  const std::string script = "size 320 240\ncall DoSetServerIP " + dvr.address() +
                             "\ncall DoSetCameraID 2\ncall DoConnect\nwait " + ScaledMs(2500) +
                             "\ncall DoPTZUp\nwait " + ScaledMs(2500) +
                             "\ncall DoPTZDown\ncall DoPTZLeft\npictures\n";
  auto run = std::async(std::launch::async, [&] { return RunDrelin(scratch, script); });
  ASSERT_TRUE(dvr.WaitFor(CommandHex(2, 0x0001), 20s));
  dvr.Fault("command-reset");
  const std::string output = run.get();
  EXPECT_EQ(Occurrences(output, kNotConnected), 1) << output;
  EXPECT_NE(output.find("{\"call\":\"DoPTZLeft\""), std::string::npos) << output;
  EXPECT_EQ(output.find("{\"pictures\":0}"), std::string::npos) << output;
  EXPECT_EQ(LoggedCommands(dvr), std::vector<std::string>{CommandHex(2, 0x0001)});
  EXPECT_EQ(dvr.Count("\"stray\""), 0);
}

}  // namespace
