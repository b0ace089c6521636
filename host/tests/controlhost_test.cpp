// The built container end to end: registration of the built control library into a
// temporary registry, then runs driven by scripts.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/tests/registry_sandbox.h"

namespace {

const std::string kHost = std::string(PROJECT_BINARY_DIR) + "/bin/controlhost";
const std::string kLumivo = std::string(PROJECT_BINARY_DIR) + "/lib/Lumivo.so";
const std::string kSample = std::string(PROJECT_BINARY_DIR) + "/tests/SampleControl.so";

struct Outcome {
  int status = -1;  // exit status; -1 when the program did not exit normally
  std::vector<std::string> out;
  std::string err;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs the container with `arguments` (shell words) and `script` on its standard input.
Outcome RunHost(const RegistrySandbox& sandbox, const std::string& arguments,
                const std::string& script = "", const std::string& environment = "") {
  std::string script_file = sandbox.directory() + "/script.txt";
  std::string err_file = sandbox.directory() + "/stderr.txt";
  std::ofstream(script_file) << script;
  std::string command = "env PLATFORM_REGISTRY_DIR='" + sandbox.directory() + "' " + environment +
                        " timeout -k 5 30 " + kHost + " " + arguments + " < " + script_file +
                        " 2> " + err_file;
  Outcome outcome;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return outcome;
  char buffer[65536];
  std::string line;
  while (fgets(buffer, sizeof buffer, pipe) != nullptr) {
    line += buffer;
    if (!line.empty() && line.back() == '\n') {
      line.pop_back();
      outcome.out.push_back(line);
      line.clear();
    }
  }
  int status = pclose(pipe);
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  outcome.err = ReadFile(err_file);
  return outcome;
}

size_t CountLines(const std::string& text) {
  size_t lines = 0;
  for (char c : text) lines += c == '\n';
  return lines;
}

TEST(ControlHost, RegistersRunsAndAnswersByName) {
  RegistrySandbox sandbox;
  Outcome registered = RunHost(sandbox, "register " + kLumivo);
  ASSERT_EQ(registered.status, 0) << registered.err;
  ASSERT_EQ(registered.out.size(), 1u);
  EXPECT_NE(registered.out[0].find("\"hr\":\"0x00000000\""), std::string::npos);

  Outcome run = RunHost(sandbox,
                        "run Lumivo.MovaniCtrl.1 --headless --param MediaURL=rtsp://127.0.0.1/live"
                        " --param MediaPassword=hunter2 --param NetworkTimeout=5000 --script -",
                        "get MediaUsername\n"
                        "get MediaURL\n"
                        "# a comment\n"
                        "\n"
                        "set HttpPort 8080\n"
                        "get HttpPort\n"
                        "set MediaUsername \"with \\\"quotes\\\"\"\n"
                        "get MediaUsername\n"
                        "get NetworkTimeout\n"
                        "get StretchToFit\n"
                        "get MediaPassword\n"
                        "quit\n"
                        "get NeverReached\n");
  EXPECT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> expected = {
      R"({"get":"MediaUsername","value":"admin"})",
      R"({"get":"MediaURL","value":"rtsp://127.0.0.1/live"})",
      R"({"set":"HttpPort"})",
      R"({"get":"HttpPort","value":8080})",
      R"({"set":"MediaUsername"})",
      R"({"get":"MediaUsername","value":"with \"quotes\""})",
      R"({"get":"NetworkTimeout","value":5000})",
      R"({"get":"StretchToFit","value":true})",
      R"({"get":"MediaPassword","value":"********"})",
      R"({"quit":true})",
  };
  EXPECT_EQ(run.out, expected);
}

TEST(ControlHost, FailuresAreOneLineEachAndTheExitStatusTellsOfThem) {
  RegistrySandbox sandbox;
  ASSERT_EQ(RunHost(sandbox, "register " + kLumivo).status, 0);
  Outcome run = RunHost(sandbox, "run Lumivo.MovaniCtrl.1 --param MediaPassword=hunter2 --script -",
                        "get NoSuchProperty\n"
                        "set VWidth wide\n"
                        "set Motion_M0_X 99999\n"
                        "call AudioTransmitStart\n"
                        "frobnicate now\n"
                        "set HttpPort\n"
                        "set MediaURL \"unterminated\n"
                        "wait soon\n"
                        "wait-event OnConnected 20\n"
                        "save-params\n"
                        "get HttpPort\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(CountLines(run.err), 9u) << run.err;
  EXPECT_NE(run.err.find("NoSuchProperty"), std::string::npos);
  EXPECT_NE(run.err.find("not implemented"), std::string::npos);
  ASSERT_FALSE(run.out.empty());
  EXPECT_EQ(run.out.front(), R"({"get":"NoSuchProperty","error":"0x80020006"})");
  EXPECT_EQ(run.out.back(), R"({"get":"HttpPort","value":80})");  // the script went on
  // The password reaches the control but never the output: saved empty, never echoed.
  std::string everything = run.err;
  for (const std::string& line : run.out) everything += line + "\n";
  EXPECT_EQ(everything.find("hunter2"), std::string::npos);
  EXPECT_NE(everything.find(R"("MediaPassword":"")"), std::string::npos);
}

TEST(ControlHost, UnknownProgIdsAndUnregisteredControlsFailCleanly) {
  RegistrySandbox sandbox;
  Outcome unknown = RunHost(sandbox, "run No.Such.Control.1");
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(CountLines(unknown.err), 1u);
  EXPECT_NE(unknown.err.find("unknown ProgID"), std::string::npos);

  ASSERT_EQ(RunHost(sandbox, "register " + kLumivo).status, 0);
  Outcome unregistered = RunHost(sandbox, "unregister " + kLumivo);
  EXPECT_EQ(unregistered.status, 0) << unregistered.err;
  EXPECT_EQ(RunHost(sandbox, "run Lumivo.MovaniCtrl.1").status, 1);

  EXPECT_EQ(RunHost(sandbox, "run").status, 2);
  EXPECT_EQ(RunHost(sandbox, "run Lumivo.MovaniCtrl.1 --answer-messages maybe").status, 2);
  EXPECT_EQ(RunHost(sandbox, "register /nonexistent/Lib.so").status, 1);
}

TEST(ControlHost, AFailedRegistrationReportsItsResult) {
  RegistrySandbox sandbox;
  Outcome failed = RunHost(sandbox, "register " + kLumivo, "", "PLATFORM_REGISTRY_FAIL_WRITE=1");
  EXPECT_EQ(failed.status, 1);
  ASSERT_EQ(failed.out.size(), 1u);
  EXPECT_NE(failed.out[0].find("\"hr\":\"0x80040200\""), std::string::npos);
}

TEST(ControlHost, EventsArePrintedByNameAndAwaited) {
  RegistrySandbox sandbox;
  ASSERT_EQ(RunHost(sandbox, "register " + kSample).status, 0);
  Outcome run = RunHost(sandbox, "run Sample.Control.1 --script -",
                        "call Ping\n"
                        "wait-event Pinged 1000\n"
                        "call Ping\n"
                        "call Ping\n"
                        "wait-event Pinged 0\n"
                        "wait-event Pinged 0\n"
                        "get Count\n");
  EXPECT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> expected = {
      R"({"event":"Pinged","args":[1,"pong"]})", R"({"call":"Ping","result":true})",
      R"({"wait-event":"Pinged","seen":true})",  R"({"event":"Pinged","args":[2,"pong"]})",
      R"({"call":"Ping","result":true})",        R"({"event":"Pinged","args":[3,"pong"]})",
      R"({"call":"Ping","result":true})",        R"({"wait-event":"Pinged","seen":true})",
      R"({"wait-event":"Pinged","seen":true})",  R"({"get":"Count","value":3})",
  };
  EXPECT_EQ(run.out, expected);
}

// A message box is answered by the policy and printed with its answer; a control that
// shows none prints none. (An OK-only box can only be answered "ok".)
TEST(ControlHost, MessageBoxesArePrintedWithTheirAnswer) {
  struct Case {
    const char* options;
    bool shown;
  } cases[] = {
      {"--answer-messages cancel", true},
      {"--param DisplayMessages=0", false},
  };
  RegistrySandbox sandbox;
  ASSERT_EQ(RunHost(sandbox, "register " + kLumivo).status, 0);
  for (const Case& c : cases) {
    Outcome run =
        RunHost(sandbox, std::string("run Lumivo.MovaniCtrl.1 --headless --script - ") + c.options,
                "set MediaURL rtsp://camera.invalid/live\n"
                "call Play\n"
                "wait-event OnError 5000\n");
    EXPECT_EQ(run.status, 0) << run.err;
    int boxes = 0;
    for (const std::string& line : run.out) {
      if (line.find("\"messagebox\"") == std::string::npos) continue;
      ++boxes;
      EXPECT_EQ(line,
                R"({"messagebox":{"text":"Connect fail!","caption":"Time out","answer":"ok"}})");
    }
    EXPECT_EQ(boxes, c.shown ? 1 : 0) << c.options;
  }
}

}  // namespace
