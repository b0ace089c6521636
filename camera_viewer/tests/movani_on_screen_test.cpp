// Lumivo in the container on a real X display (a virtual one, Xvfb) against the test camera: a
// popup menu, a dialog and the control's full-screen window each appear as an X window of their
// own, at the size the container gives them (full screen: the display's), showing the pixels of the
// container's own screenshot of that window; a real click or key (XTEST, by xdotool) chooses the
// menu's item, presses the dialog's OK and leaves full screen.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "camera_viewer/session/tests/test_camera.h"
#include "platform/tests/child_process.h"
#include "platform/tests/registry_sandbox.h"
#include "platform/tests/time_scale.h"
#include "platform/tests/virtual_display.h"

// x_close_request.cpp
bool RequestXWindowClose(const std::string& display, unsigned long window);

namespace {

using screen_test::CaptureDisplay;
using screen_test::Picture;
using screen_test::ReadPng;
using screen_test::RunX;
using screen_test::VirtualDisplay;
using screen_test::XWindow;
using screen_test::XWindowNamed;
using std::chrono::milliseconds;

const std::string kHost = std::string(PROJECT_BINARY_DIR) + "/bin/controlhost";
const std::string kLumivo = std::string(PROJECT_BINARY_DIR) + "/lib/Lumivo.so";
constexpr int kScreenWidth = 1024;
constexpr int kScreenHeight = 768;

// The share of the window's pixels on the display that are within `tolerance` of the
// container's screenshot of it, in every channel.
double Agreement(const Picture& display, const XWindow& window, const Picture& shot,
                 int tolerance) {
  if (shot.width != window.width || shot.height != window.height || display.argb.empty()) return 0;
  long same = 0;
  long total = 0;
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      const int dx = window.x + x;
      const int dy = window.y + y;
      if (dx < 0 || dy < 0 || dx >= display.width || dy >= display.height) continue;
      ++total;
      const uint32_t a = display.At(dx, dy);
      const uint32_t b = shot.At(x, y);
      bool near = true;
      for (int shift : {0, 8, 16}) {
        near = near && std::abs(static_cast<int>((a >> shift) & 0xFF) -
                                static_cast<int>((b >> shift) & 0xFF)) <= tolerance;
      }
      same += near;
    }
  }
  return total == 0 ? 0 : static_cast<double>(same) / static_cast<double>(total);
}

// The container on the display, its script fed line by line and its output read as it comes.
class ScreenHost {
 public:
  ScreenHost(const std::string& display, const std::string& folder,
             const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {"/usr/bin/env",
                                     "DISPLAY=" + display,
                                     "PLATFORM_REGISTRY_DIR=" + folder,
                                     "HOME=" + folder,
                                     "SDL_AUDIODRIVER=dummy",
                                     "timeout",
                                     "-k",
                                     "5",
                                     "300",
                                     kHost};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> args;
    for (std::string& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    const std::string err_file = folder + "/host-stderr.txt";
    int in_fds[2];
    int out_fds[2];
    if (pipe2(in_fds, O_CLOEXEC) != 0 || pipe2(out_fds, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in_fds[0], STDIN_FILENO);
      dup2(out_fds[1], STDOUT_FILENO);
      const int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (err >= 0) dup2(err, STDERR_FILENO);
      execv(args[0], args.data());
      _exit(127);
    }
    close(in_fds[0]);
    close(out_fds[1]);
    in_ = in_fds[1];
    reader_ = std::thread([this, out = out_fds[0]] {
      std::string line;
      char buffer[4096];
      ssize_t got = 0;
      while ((got = read(out, buffer, sizeof buffer)) > 0) {
        for (ssize_t i = 0; i < got; ++i) {
          if (buffer[i] != '\n') {
            line += buffer[i];
            continue;
          }
          std::lock_guard<std::mutex> hold(lock_);
          lines_.push_back(line);
          line.clear();
        }
      }
      close(out);
    });
  }
  ~ScreenHost() { Finish(); }
  ScreenHost(const ScreenHost&) = delete;
  ScreenHost& operator=(const ScreenHost&) = delete;

  void Send(const std::string& line) {
    if (in_ < 0) return;
    const std::string text = line + "\n";
    ssize_t written = write(in_, text.data(), text.size());
    (void)written;
  }

  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> hold(lock_);
    return lines_;
  }

  // The first output line after the first `from` lines that contains `part`, or "".
  std::string Find(const std::string& part, size_t from = 0) {
    std::lock_guard<std::mutex> hold(lock_);
    for (size_t i = from; i < lines_.size(); ++i) {
      if (lines_[i].find(part) != std::string::npos) return lines_[i];
    }
    return "";
  }

  // Waits up to `limit` (stretched by the run's time scale) until `done` holds. Meanwhile the
  // container is kept running its loops with short waits, so that it shows its windows and
  // takes the display's input: a script that has no line ready waits for one.
  bool Until(const std::function<bool()>& done, milliseconds limit = milliseconds(30000)) {
    const auto deadline = std::chrono::steady_clock::now() + Scaled(limit);
    while (std::chrono::steady_clock::now() < deadline) {
      if (done()) return true;
      size_t waits = 0;
      for (const std::string& line : Lines()) waits += line.rfind("{\"wait\":", 0) == 0;
      // At most a few waits ahead of the container.
      if (sent_waits_ < waits + 3) {
        Send("wait 100");
        ++sent_waits_;
      }
      std::this_thread::sleep_for(milliseconds(100));
    }
    return done();
  }
  // Waits for an output line after the first `from` lines holding `part`; "" when none came.
  std::string Await(const std::string& part, size_t from = 0,
                    milliseconds limit = milliseconds(30000)) {
    std::string found;
    Until(
        [&] {
          found = Find(part, from);
          return !found.empty();
        },
        limit);
    return found;
  }

  // Ends the script and the run; the exit status, -1 when it did not end by itself.
  int Finish() {
    if (in_ >= 0) {
      Send("quit");
      close(in_);
      in_ = -1;
    }
    if (pid_ > 0) {
      int status = 0;
      const auto deadline = std::chrono::steady_clock::now() + Scaled(milliseconds(30000));
      while (waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
          kill(pid_, SIGKILL);
          waitpid(pid_, &status, 0);
          break;
        }
        std::this_thread::sleep_for(milliseconds(50));
      }
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      pid_ = -1;
    }
    if (reader_.joinable()) reader_.join();
    return status_;
  }

  std::string Output() {
    std::string all;
    for (const std::string& line : Lines()) all += line + "\n";
    return all;
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int status_ = -1;
  size_t sent_waits_ = 0;
  std::thread reader_;
  std::mutex lock_;
  std::vector<std::string> lines_;  // guarded by lock_
};

class MovaniOnScreen : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    display_ = new VirtualDisplay(kScreenWidth, kScreenHeight);
    camera_ = new lumivo_test::TestCamera({"--clip-seconds", "30"});
  }
  static void TearDownTestSuite() {
    delete camera_;
    camera_ = nullptr;
    delete display_;
    display_ = nullptr;
  }
  void SetUp() override {
    ASSERT_FALSE(display_->name().empty()) << "Xvfb did not start";
    ASSERT_TRUE(camera_->ready());
    const std::string command = "env PLATFORM_REGISTRY_DIR='" + sandbox_.directory() + "' HOME='" +
                                sandbox_.directory() + "' " + kHost + " register " + kLumivo +
                                " > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }

  // The container on the display, playing the camera's `mount` in a 900 x 480 frame.
  std::unique_ptr<ScreenHost> Start(const std::string& mount, const std::string& params = "") {
    std::vector<std::string> arguments = {"run",      "Lumivo.MovaniCtrl.1",
                                          "--script", "-",
                                          "--param",  "MediaURL=" + camera_->baseUrl() + mount,
                                          "--param",  "StretchToFit=false"};
    if (!params.empty()) {
      arguments.push_back("--param");
      arguments.push_back(params);
    }
    auto host = std::make_unique<ScreenHost>(display(), sandbox_.directory(), arguments);
    host->Send("size 900 480");
    host->Send("call Play");
    host->Send("wait-event OnConnected " + ScaledMs(20000));
    return host;
  }

  // Clicks with the real pointer at a point of the display.
  void Click(int x, int y, int button = 1) {
    ASSERT_TRUE(
        RunX(display(), "xdotool mousemove --sync " + std::to_string(x) + " " + std::to_string(y)));
    ASSERT_TRUE(RunX(display(), "xdotool click " + std::to_string(button)));
  }
  // Types a key into the X window named `name`, focused first as a window manager would on a
  // click.
  void Key(const std::string& name, const std::string& key) {
    const std::optional<XWindow> window = XWindowNamed(display(), name);
    ASSERT_TRUE(window);
    ASSERT_TRUE(RunX(display(), "xdotool mousemove --sync " + std::to_string(window->x + 5) + " " +
                                    std::to_string(window->y + 5)));
    ASSERT_TRUE(RunX(display(), "xdotool windowfocus --sync " + window->id));
    ASSERT_TRUE(RunX(display(), "xdotool key " + key));
  }
  // Waits for a named X window of the size `width` x `height`.
  std::optional<XWindow> AwaitWindow(ScreenHost& host, const std::string& name, int width,
                                     int height) {
    std::optional<XWindow> found;
    host.Until([&] {
      found = XWindowNamed(display(), name);
      return found && found->width == width && found->height == height;
    });
    return found;
  }

  const std::string& display() const { return display_->name(); }
  std::string File(const std::string& name) const { return sandbox_.directory() + "/" + name; }

  static VirtualDisplay* display_;
  static lumivo_test::TestCamera* camera_;
  RegistrySandbox sandbox_;
};

VirtualDisplay* MovaniOnScreen::display_ = nullptr;
lumivo_test::TestCamera* MovaniOnScreen::camera_ = nullptr;

// The right-click menu is a popup of its own at the pointer; a real click on its one item
// chooses the statistics, whose dialog is a window of its own with its caption as title.
TEST_F(MovaniOnScreen, MenuAndDialogAreWindowsOfTheirOwnThatTheMouseUses) {
  auto host = Start("/h264/640x480");
  ASSERT_FALSE(host->Await("\"event\":\"OnConnected\"").empty()) << host->Output();
  const std::optional<XWindow> frame = AwaitWindow(*host, "controlhost", 900, 480);
  ASSERT_TRUE(frame) << host->Output();

  // The script opens the menu; the screen's mouse answers it.
  const std::string menu_shot = File("menu.png");
  size_t mark = host->Lines().size();
  host->Send("rclick 100 100");
  host->Send("screenshot " + menu_shot + " menu");
  ASSERT_FALSE(host->Await("{\"screenshot\":", mark).empty()) << host->Output();
  const Picture menu = ReadPng(menu_shot);
  ASSERT_GT(menu.width, 0);
  const std::optional<XWindow> popup = AwaitWindow(*host, "#32768", menu.width, menu.height);
  ASSERT_TRUE(popup) << host->Output();
  // At the pointer: the frame's point (100, 100) on the display.
  EXPECT_EQ(popup->x, frame->x + 100);
  EXPECT_EQ(popup->y, frame->y + 100);
  // Its pixels are the container's own picture of it (the pointer is not over it yet).
  ASSERT_TRUE(host->Until([&] {
    return Agreement(CaptureDisplay(display(), sandbox_.directory()), *popup, menu, 2) > 0.99;
  }));
  Click(popup->x + popup->width / 2, popup->y + popup->height / 2);
  EXPECT_FALSE(host->Await("{\"menu-closed\":{\"chosen\":1000}}", mark).empty()) << host->Output();

  // The statistics dialog, modeless: a normal window with the dialog's caption and size.
  const std::string opened = host->Await("{\"dialog\":{\"event\":\"open\"", mark);
  ASSERT_FALSE(opened.empty()) << host->Output();
  std::smatch caption;
  ASSERT_TRUE(std::regex_search(opened, caption, std::regex(R"re("caption":"([^"]*)")re")));
  const std::string dialog_shot = File("dialog.png");
  mark = host->Lines().size();
  host->Send("screenshot " + dialog_shot + " dialog");
  ASSERT_FALSE(host->Await("{\"screenshot\":", mark).empty()) << host->Output();
  const Picture dialog = ReadPng(dialog_shot);
  const std::optional<XWindow> shown = AwaitWindow(*host, caption[1], dialog.width, dialog.height);
  ASSERT_TRUE(shown) << host->Output();
  // Its figures change each second; its labels, groups and face do not.
  EXPECT_TRUE(host->Until([&] {
    return Agreement(CaptureDisplay(display(), sandbox_.directory()), *shown, dialog, 2) > 0.9;
  }));
  // The close box, as a window manager asks for it, hides the modeless dialog: its window
  // goes.
  const std::optional<XWindow> closing = XWindowNamed(display(), caption[1]);
  ASSERT_TRUE(closing);
  ASSERT_TRUE(RequestXWindowClose(display(), std::stoul(closing->id, nullptr, 16)));
  EXPECT_TRUE(host->Until([&] { return !XWindowNamed(display(), caption[1]); }));
  EXPECT_EQ(host->Finish(), 0) << host->Output();
}

// The about box, modal: a window of its own whose OK the real mouse presses, and whose
// default button a real Enter presses.
TEST_F(MovaniOnScreen, ModalDialogTakesTheRealMouseAndKeys) {
  auto host = Start("/h264/640x480", "UIMode=true");
  ASSERT_FALSE(host->Await("\"event\":\"OnConnected\"").empty()) << host->Output();
  for (const bool by_mouse : {true, false}) {
    SCOPED_TRACE(by_mouse ? "mouse" : "key");
    const size_t mark = host->Lines().size();
    const std::string shot = File("about.png");
    // The menu button's menu, answered by the script; the about box's loop runs the next
    // lines.
    host->Send("click 665 20");
    host->Send("menu-choose 1001");
    host->Send("screenshot " + shot + " dialog");
    ASSERT_FALSE(host->Await("{\"screenshot\":", mark).empty()) << host->Output();
    const Picture about = ReadPng(shot);
    ASSERT_GT(about.width, 0);
    const std::optional<XWindow> shown = AwaitWindow(*host, "About", about.width, about.height);
    ASSERT_TRUE(shown) << host->Output();
    EXPECT_TRUE(host->Until([&] {
      return Agreement(CaptureDisplay(display(), sandbox_.directory()), *shown, about, 2) > 0.99;
    }));
    if (by_mouse) {
      // OK stands at (202, 7) 50 x 14 of the 259 x 56 dialog units: its middle.
      Click(shown->x + shown->width * 227 / 259, shown->y + shown->height * 14 / 56);
    } else {
      Key("About", "Return");
    }
    EXPECT_FALSE(host->Await("{\"dialog\":{\"event\":\"close\",\"id\":236", mark).empty())
        << host->Output();
    EXPECT_TRUE(host->Until([&] { return !XWindowNamed(display(), "About"); }));
  }
  EXPECT_EQ(host->Finish(), 0) << host->Output();
}

// Full screen covers the display in a window of its own that shows the container's picture of
// it; a real key leaves it and its window goes.
TEST_F(MovaniOnScreen, FullScreenCoversTheDisplayAndARealKeyLeavesIt) {
  auto host = Start("/h264/640x480");
  ASSERT_FALSE(host->Await("\"event\":\"OnConnected\"").empty()) << host->Output();
  host->Send("wait " + ScaledMs(600));
  host->Send("set FullScreen true");
  const std::optional<XWindow> full =
      AwaitWindow(*host, "LumivoFullScreen", kScreenWidth, kScreenHeight);
  ASSERT_TRUE(full) << host->Output();
  EXPECT_EQ(full->x, 0);
  EXPECT_EQ(full->y, 0);
  // The picture moves: the display and the screenshot are taken one after the other until
  // they show the same picture within the coding's noise.
  const std::string shot = File("full.png");
  EXPECT_TRUE(host->Until([&] {
    const size_t mark = host->Lines().size();
    host->Send("screenshot " + shot + " top");
    if (host->Await("{\"screenshot\":", mark, milliseconds(10000)).empty()) return false;
    const Picture picture = ReadPng(shot);
    return picture.width == kScreenWidth &&
           Agreement(CaptureDisplay(display(), sandbox_.directory()), *full, picture, 24) > 0.8;
  })) << host->Output();
  Key("LumivoFullScreen", "a");
  size_t mark = host->Lines().size();
  host->Send("get FullScreen");
  EXPECT_TRUE(host->Until([&] {
    const std::string read = host->Find("{\"get\":\"FullScreen\"", mark);
    if (read.find("false") != std::string::npos) return true;
    if (!read.empty()) {
      mark = host->Lines().size();
      host->Send("get FullScreen");
    }
    return false;
  })) << host->Output();
  EXPECT_TRUE(host->Until([&] { return !XWindowNamed(display(), "LumivoFullScreen"); }));
  EXPECT_EQ(host->Finish(), 0) << host->Output();
}

}  // namespace
