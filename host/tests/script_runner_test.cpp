// The script runner without a control: line splitting, and wait-event seeing events that
// arrive while the UI thread's loop is pumped.

#include "host/script_runner.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/window/clock.h"
#include "platform/window/window.h"

namespace {

TEST(ScriptLines, WordsQuotesAndEscapes) {
  struct SplitCase {
    const char* line;
    bool ok;
    std::vector<std::string> words;
  };
  const SplitCase cases[] = {
      {"set HttpPort 8080", true, {"set", "HttpPort", "8080"}},
      {"  get\tVWidth  \r", true, {"get", "VWidth"}},
      {R"(set MediaURL "a b \"c\" \\ d")", true, {"set", "MediaURL", R"(a b "c" \ d)"}},
      {R"(set X "")", true, {"set", "X", ""}},
      {R"(set X "open)", false, {}},
      {"", true, {}},
  };
  for (const SplitCase& c : cases) {
    std::vector<std::string> words = {"junk"};
    std::string error;
    EXPECT_EQ(host::SplitScriptLine(c.line, &words, &error), c.ok) << c.line;
    if (c.ok) {
      EXPECT_EQ(words, c.words) << c.line;
    }
  }
}

TEST(ScriptWaits, WaitEventSeesEventsDeliveredWhileThePumpRuns) {
  host::ControlSite site(nullptr);  // no control: only waiting is exercised
  std::ostringstream out;
  std::ostringstream err;
  host::ScriptRunner* runner = nullptr;
  int pumps = 0;
  host::ScriptRunner script(site, out, err, [&](std::chrono::milliseconds) {
    // The third turn of the loop delivers the event, as a window message would.
    if (++pumps == 3) {
      VARIANT args[2];
      VariantInit(&args[0]);
      args[0].vt = VT_I4;
      args[0].lVal = 512;
      VariantInit(&args[1]);
      args[1].vt = VT_BSTR;
      args[1].bstrVal = com::BstrFromUtf8("A network error occurred.");
      runner->OnEvent("OnError", args);
      VariantClear(&args[1]);
    }
  });
  runner = &script;
  std::istringstream lines("wait-event OnError 5000\nwait-event OnError 30\nwait-event X -1\n");
  EXPECT_TRUE(script.Run(lines));
  EXPECT_EQ(out.str(),
            "{\"event\":\"OnError\",\"args\":[512,\"A network error occurred.\"]}\n"
            "{\"wait-event\":\"OnError\",\"seen\":true}\n"
            "{\"wait-event\":\"OnError\",\"seen\":false}\n");
  EXPECT_EQ(script.errors(), 2);  // the second wait timed out; the third had a bad time
  EXPECT_GE(pumps, 4);
}

// Records what the window commands ask of the window.
class RecordingWindow final : public host::HostWindow {
 public:
  bool Resize(int width, int height, std::string*) override {
    calls.push_back("size " + std::to_string(width) + " " + std::to_string(height));
    return true;
  }
  bool Screenshot(const std::string& path, std::string*) override {
    calls.push_back("screenshot " + path);
    return true;
  }
  bool Mouse(UINT message, int x, int y, short delta, std::string*) override {
    calls.push_back("mouse " + std::to_string(message) + " " + std::to_string(x) + " " +
                    std::to_string(y) + " " + std::to_string(delta));
    return true;
  }
  bool Key(const std::string& name, std::string* error) override {
    char16_t character = 0;
    if (host::VirtualKeyFromName(name, &character) == 0) {
      *error = "unknown key";
      return false;
    }
    calls.push_back("key " + name);
    return true;
  }
  std::vector<std::string> calls;
};

TEST(ScriptWindowCommands, MouseKeysAndSizesReachTheWindowAndBadOnesAreCounted) {
  host::ControlSite site(nullptr);
  std::ostringstream out;
  std::ostringstream err;
  int pumps = 0;
  host::ScriptRunner script(site, out, err, [&](std::chrono::milliseconds) { ++pumps; });
  RecordingWindow window;
  script.SetWindow(&window);
  std::istringstream lines(
      "size 352 288\n"
      "click 10 20\n"
      "dblclick 1 2\n"
      "rclick 3 4\n"
      "move 5 6\n"
      "wheel 7 8 -120\n"
      "key enter\n"
      "screenshot out.png\n"
      "size wide 1\n"
      "wheel 1 1 40000\n"
      "key nosuchkey\n");
  EXPECT_TRUE(script.Run(lines));
  const std::vector<std::string> expected = {
      "size 352 288",
      "mouse 513 10 20 0",  // WM_LBUTTONDOWN
      "mouse 514 10 20 0",  // WM_LBUTTONUP
      "mouse 513 1 2 0",    "mouse 514 1 2 0",
      "mouse 515 1 2 0",  // WM_LBUTTONDBLCLK
      "mouse 514 1 2 0",
      "mouse 516 3 4 0",  // WM_RBUTTONDOWN
      "mouse 517 3 4 0",
      "mouse 512 5 6 0",     // WM_MOUSEMOVE
      "mouse 522 7 8 -120",  // WM_MOUSEWHEEL
      "key enter",          "screenshot out.png",
  };
  EXPECT_EQ(window.calls, expected);
  EXPECT_EQ(script.errors(), 3) << err.str();
  // Each delivered message is followed by a turn of the message loop.
  EXPECT_GE(pumps, 11);
}

// Held buttons, window names and the menu lines: a press and a release reach the frame, a
// name that names no window, an unknown button and menu lines without an open menu are
// counted as failures.
TEST(ScriptWindowCommands, PressReleaseWindowNamesAndMenuLines) {
  host::ControlSite site(nullptr);
  std::ostringstream out;
  std::ostringstream err;
  host::ScriptRunner script(site, out, err, [](std::chrono::milliseconds) {});
  RecordingWindow window;
  script.SetWindow(&window);
  std::istringstream lines(
      "press left 10 20\n"
      "move 11 21\n"
      "release left 12 22\n"
      "press middle 1 2 frame\n"
      "release middle 1 2\n"
      "press thumb 1 2\n"
      "click 1 2 NoSuchWindow\n"
      "screenshot out.png NoSuchWindow\n"
      "menu-choose 1000\n"
      "menu-choose \"Digital Zoom\"\n"
      "menu-cancel\n");
  EXPECT_TRUE(script.Run(lines));
  const std::vector<std::string> expected = {
      "mouse 513 10 20 0",  // WM_LBUTTONDOWN
      "mouse 512 11 21 0",  // WM_MOUSEMOVE
      "mouse 514 12 22 0",  // WM_LBUTTONUP
      "mouse 519 1 2 0",    // WM_MBUTTONDOWN
      "mouse 520 1 2 0",    // WM_MBUTTONUP
  };
  EXPECT_EQ(window.calls, expected);
  EXPECT_EQ(script.errors(), 6) << err.str();
  EXPECT_NE(out.str().find("{\"press\":[10,20]}"), std::string::npos);
  EXPECT_NE(err.str().find("no menu is open"), std::string::npos);
  EXPECT_NE(err.str().find("no window \"NoSuchWindow\""), std::string::npos);
}

TEST(ScriptWindowCommands, TickMovesOnlyAManualClockInSteps) {
  host::ControlSite site(nullptr);
  std::ostringstream out;
  std::ostringstream err;
  int pumps = 0;
  host::ScriptRunner script(site, out, err, [&](std::chrono::milliseconds) { ++pumps; });
  std::istringstream real_clock("tick 100\n");
  EXPECT_TRUE(script.Run(real_clock));
  EXPECT_EQ(script.errors(), 1);

  platform::SetManualClock(true);
  const DWORD before = GetTickCount();
  pumps = 0;
  std::istringstream manual("tick 95\n");
  EXPECT_TRUE(script.Run(manual));
  EXPECT_EQ(GetTickCount() - before, 95u);
  EXPECT_EQ(pumps, 10);  // 9 steps of 10 ms and one of 5 ms, each pumped
  platform::SetManualClock(false);
  EXPECT_EQ(script.errors(), 1);
}

}  // namespace
