// Script lines that arrive over time: a pipe written in odd pieces, a FIFO opened before its
// writer, and a runner whose message loop goes on while the pipe holds the next line back.

#include "host/script_input.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/script_runner.h"
#include "platform/tests/registry_sandbox.h"
#include "platform/tests/time_scale.h"
#include "platform/window/message_queue.h"

namespace {

using namespace std::chrono_literals;
using Next = host::ScriptInput::Next;

// Standard input replaced by a pipe for the test's life; the write end is the test's.
class PipedStandardInput {
 public:
  PipedStandardInput() {
    int fds[2];
    if (pipe(fds) != 0) return;
    saved_ = dup(STDIN_FILENO);
    dup2(fds[0], STDIN_FILENO);
    close(fds[0]);
    writer_ = fds[1];
  }
  ~PipedStandardInput() {
    Close();
    dup2(saved_, STDIN_FILENO);
    close(saved_);
  }
  void Write(const std::string& text) {
    ASSERT_EQ(write(writer_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  void Close() {
    if (writer_ >= 0) close(writer_);
    writer_ = -1;
  }

 private:
  int saved_ = -1;
  int writer_ = -1;
};

// Takes every line until the end, waiting for each; the lines, or what came before a hang.
std::vector<std::string> DrainLines(host::ScriptInput& input, std::chrono::milliseconds limit) {
  std::vector<std::string> lines;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::string line = "junk";
  for (;;) {
    const Next next = input.TryLine(&line);
    if (next == Next::kEnd || std::chrono::steady_clock::now() >= deadline) return lines;
    if (next == Next::kLine) lines.push_back(line);
    if (next == Next::kNotYet) std::this_thread::sleep_for(1ms);
  }
}

// Split equals whole: however the writer cuts its bytes, the same lines come out once each, in
// order, a last line without a newline included, and the end after them.
TEST(ScriptInput, LinesFromAPipeAreWholeWhateverPiecesTheyArriveIn) {
  const std::string script = "call Play\nwait 10\n\n# note\n\"a b\" c\r\nquit";
  const std::vector<std::string> expected = {"call Play", "wait 10",     "",
                                             "# note",    "\"a b\" c\r", "quit"};
  for (size_t piece : {size_t{1}, size_t{3}, size_t{7}, script.size()}) {
    PipedStandardInput stdin_pipe;
    std::atomic<int> wakes{0};
    std::string error;
    auto input = host::ScriptInput::Open(
        "-", [&] { ++wakes; }, &error);
    ASSERT_NE(input, nullptr) << error;
    EXPECT_TRUE(input->live());
    std::string line;
    EXPECT_EQ(input->TryLine(&line), Next::kNotYet);  // nothing written yet: no waiting
    std::thread writer([&] {
      for (size_t at = 0; at < script.size(); at += piece) {
        stdin_pipe.Write(script.substr(at, piece));
        std::this_thread::sleep_for(1ms);
      }
      stdin_pipe.Close();
    });
    EXPECT_EQ(DrainLines(*input, Scaled(10s)), expected) << "pieces of " << piece;
    writer.join();
    EXPECT_GE(wakes.load(), 1);
  }
}

// A FIFO named as the script is opened at once, without waiting for its writer, and read as
// its writer writes; a regular file is read as it is.
TEST(ScriptInput, AFifoIsOpenedBeforeItsWriterAndAFileIsReadAsItStands) {
  RegistrySandbox folder;
  const std::string fifo = folder.directory() + "/script.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string error;
  auto input = host::ScriptInput::Open(
      fifo, [] {}, &error);
  ASSERT_NE(input, nullptr) << error;
  std::string line;
  EXPECT_EQ(input->TryLine(&line), Next::kNotYet);
  std::thread writer([&] { std::ofstream(fifo) << "get MediaURL\nquit\n"; });
  EXPECT_EQ(DrainLines(*input, Scaled(10s)), (std::vector<std::string>{"get MediaURL", "quit"}));
  writer.join();

  const std::string file = folder.directory() + "/script.txt";
  std::ofstream(file) << "size 320 240\nquit\n";
  auto from_file = host::ScriptInput::Open(file, nullptr, &error);
  ASSERT_NE(from_file, nullptr) << error;
  EXPECT_FALSE(from_file->live());
  EXPECT_EQ(DrainLines(*from_file, 1s), (std::vector<std::string>{"size 320 240", "quit"}));

  EXPECT_EQ(host::ScriptInput::Open(folder.directory() + "/none.txt", nullptr, &error), nullptr);
  EXPECT_NE(error.find("none.txt"), std::string::npos) << error;
}

// An input whose writer never writes nor closes is still ended at once: its reader is woken and
// joined.
TEST(ScriptInput, EndsWhileItsWriterIsSilent) {
  PipedStandardInput stdin_pipe;
  std::string error;
  auto input = host::ScriptInput::Open("-", nullptr, &error);
  ASSERT_NE(input, nullptr) << error;
  const auto started = std::chrono::steady_clock::now();
  input.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - started, Scaled(2s));
}

// While the pipe holds the next line back, the runner's loop runs (the pump is called and
// events are printed), and the line's arrival wakes a pump that would otherwise wait a minute.
TEST(ScriptInput, TheRunnersLoopGoesOnUntilTheNextLineWakesIt) {
  PipedStandardInput stdin_pipe;
  MSG message{};
  PeekMessage(&message, nullptr, 0, 0, PM_NOREMOVE);  // this thread's queue, for the wake-ups
  const DWORD thread = GetCurrentThreadId();
  std::string error;
  auto input = host::ScriptInput::Open(
      "-", [thread] { PostThreadMessage(thread, WM_NULL, 0, 0); }, &error);
  ASSERT_NE(input, nullptr) << error;

  host::ControlSite site(nullptr);
  std::ostringstream out;
  std::ostringstream err;
  host::ScriptRunner* runner = nullptr;
  int pumps = 0;
  bool ticked = false;
  host::ScriptRunner script(site, out, err, [&](std::chrono::milliseconds slice) {
    ++pumps;
    // As a control's timer would, in the gap after the first line.
    if (!ticked && !out.str().empty()) {
      ticked = true;
      runner->OnEvent("Ticked", {});
    }
    MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(slice.count()), QS_ALLINPUT);
    while (PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) {
    }
  });
  runner = &script;
  script.SetPumpSlice(60s);
  stdin_pipe.Write("wait 0\n");
  std::thread writer([&] {
    std::this_thread::sleep_for(300ms);
    stdin_pipe.Write("wait-event Ticked 0\n");
    stdin_pipe.Close();
  });
  const auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(script.Run(*input));
  writer.join();
  EXPECT_LT(std::chrono::steady_clock::now() - started, Scaled(10s));
  EXPECT_GE(pumps, 1);
  EXPECT_EQ(out.str(),
            "{\"wait\":0}\n"
            "{\"event\":\"Ticked\",\"args\":[]}\n"
            "{\"wait-event\":\"Ticked\",\"seen\":true}\n");
  EXPECT_EQ(script.errors(), 0) << err.str();
}

}  // namespace
