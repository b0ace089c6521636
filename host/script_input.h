#pragma once
// Where the container's script lines come from. A regular file (or a stream a test hands over)
// is read as each line is needed: its next line is always ready. Anything else — a pipe, a
// terminal, a FIFO — delivers lines when a person types them or a program sends them, so a
// thread of its own reads it and hands the lines over: the UI thread asks for the next line
// without blocking, and goes on dispatching messages (events, pictures, sound, timers, the
// screen) while none is ready.
//
// Threads: everything but the reader thread runs on the thread that made the input. The reader
// only reads the descriptor and queues what it read, under lock_, then calls the wake-up.

#include <deque>
#include <functional>
#include <istream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace host {

class ScriptInput {
 public:
  enum class Next { kLine, kNotYet, kEnd };
  // Called on the reader thread after it queued a line or saw the end.
  using WakeUp = std::function<void()>;

  // Lines of `stream` (not owned), read on demand.
  explicit ScriptInput(std::istream& stream);
  ~ScriptInput();
  ScriptInput(const ScriptInput&) = delete;
  ScriptInput& operator=(const ScriptInput&) = delete;

  // The script at `path`, "-" for standard input. A regular file is read on demand; any other
  // kind of file by a reader thread, which calls `wake` when something arrives. Null with
  // *error set when it cannot be opened. A FIFO is opened without waiting for its writer.
  [[nodiscard]] static std::unique_ptr<ScriptInput> Open(const std::string& path, WakeUp wake,
                                                         std::string* error);

  // The next line (its newline taken off), kNotYet while a reader thread has none ready, or
  // kEnd once the input has ended (a last line without a newline is still a line).
  Next TryLine(std::string* line);
  // Whether lines arrive over time (a reader thread runs).
  bool live() const { return reader_.joinable(); }

 private:
  ScriptInput(int fd, bool owned, WakeUp wake);
  void ReadLoop();

  // Read on demand.
  std::istream* stream_ = nullptr;
  std::unique_ptr<std::istream> owned_stream_;
  // Read by the reader thread.
  int fd_ = -1;
  bool owns_fd_ = false;
  int stop_pipe_[2] = {-1, -1};  // written once to end the reader
  WakeUp wake_;
  std::mutex lock_;
  std::deque<std::string> lines_;  // guarded by lock_
  bool ended_ = false;             // guarded by lock_
  std::thread reader_;
};

}  // namespace host
