// The script runner without a control: line splitting, and wait-event seeing events that
// arrive while the UI thread's loop is pumped.

#include "host/script_runner.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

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

}  // namespace
