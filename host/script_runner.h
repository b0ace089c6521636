#pragma once
// The container's script: one command per line, every result and event one JSON line on
// the output, diagnostics one line each on the error stream.
//
//   set NAME VALUE          get NAME             call METHOD [ARG]...
//   wait MS                 wait-event NAME TIMEOUT_MS
//   save-params             reset                quit
//   size W H                screenshot FILE.png  key NAME
//   click X Y               dblclick X Y         rclick X Y
//   move X Y                wheel X Y DELTA      tick MS (with the manual clock)
//   command ID              text ID              answer messages|folder|save VALUE
//   pictures                (how many pictures were drawn into the control's windows so far)
//   dialog-wait CAPTION MS  dialog-press ID      dialog-close
//   dialog-text ID [TEXT]   (the newest top-level dialog's control, read or written; the dialog
//                           lines find a control inside its child dialogs too, a property
//                           frame's pages)
//   press BUTTON X Y        release BUTTON X Y   (BUTTON: left, right or middle)
//   menu-choose ID|"TEXT"   menu-cancel
//   verb NAME               (runs the control's OLE verb of that name; a verb's modal dialog
//                           runs the next lines, answered by the dialog lines)
//
// Mouse lines, `screenshot` and `key` take an optional last word naming the top-level window
// they aim at: "frame" (the default), "menu" (the open popup menu), "top" (the newest other
// top-level window) or a window's class name or title. While a mouse button is held (press),
// `move` carries its MK_ flag. An opened popup menu prints one JSON line listing its items and
// another when it closes. While a nested loop runs (a popup menu, a rectangle being tracked),
// the script's next lines run from that loop whenever it is idle; when no lines are left the
// loop is cancelled and that is printed.
//
// Words are separated by blanks; a word in double quotes may hold blanks and the escapes
// \" and \\. Blank lines and lines starting with '#' are skipped. A failing line is
// reported and counted, and the script goes on; the container's exit status tells whether
// any line failed. New commands are added to the command table in script_runner.cpp.

#include <chrono>
#include <functional>
#include <istream>
#include <map>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "host/control_site.h"
#include "host/host_window.h"
#include "host/script_input.h"
#include "platform/window/menu.h"

namespace host {

// What the script runners of one container share: where the lines come from and how many were
// read, who runs a line that a nested loop's idle hook reads, and whether a line runs from such
// a hook. A page's runners (one per control and the page's own) share one; a lone runner has its
// own.
struct ScriptFeed {
  using LineRunner = std::function<bool(const std::string& line, int line_number)>;
  ScriptInput* input = nullptr;  // while a Run lasts
  LineRunner run_line;           // while a Run lasts
  int line_number = 0;           // lines read so far
  int hook_depth = 0;            // > 0 while a line runs from a nested loop
  bool quit = false;             // a line run from a nested loop was `quit`
  std::chrono::steady_clock::time_point hook_wait_until{};
  std::function<bool()> idle_without_script;
};

// Splits a script line into words; false (with *error set) on an unterminated quote.
[[nodiscard]] bool SplitScriptLine(const std::string& line, std::vector<std::string>* words,
                                   std::string* error);

class ScriptRunner {
 public:
  // Lets the UI thread's message loop run for at most the given time; called while a
  // command waits. The default sleeps.
  using Pump = std::function<void(std::chrono::milliseconds)>;
  // Changes how the container answers a kind of question ("messages", "folder", "save");
  // false with *error set for a value it does not take.
  using Answerer =
      std::function<bool(const std::string& kind, const std::string& value, std::string* error)>;

  ScriptRunner(ControlSite& site, std::ostream& out, std::ostream& err, Pump pump);
  ~ScriptRunner();
  ScriptRunner(const ScriptRunner&) = delete;
  ScriptRunner& operator=(const ScriptRunner&) = delete;

  // Prints an event and remembers it for wait-event.
  void OnEvent(const std::string& name, std::span<const VARIANT> args);
  // Runs every line until the end or "quit", each by `run_line` (this runner's RunLine when
  // null), also the lines read while a nested loop runs. While no line is ready the message
  // loop runs. Returns false after "quit" or when the run is to end (a signal, a closed output).
  bool Run(ScriptInput& script, ScriptFeed::LineRunner run_line = nullptr);
  bool Run(std::istream& script);
  // This runner reads its lines from `owner`'s feed from now on (a page's control runners).
  void ShareFeed(ScriptRunner& owner) { feed_ = owner.feed_; }
  // Runs one line; false when it was "quit".
  bool RunLine(const std::string& line, int line_number);
  // Pumps for `duration`.
  void Wait(std::chrono::milliseconds duration);

  int errors() const { return errors_; }
  // What runs in a nested loop once the script has no lines left, and while a `wait` inside
  // it lasts: true keeps the loop going (the screen feeds it input), false cancels it (during
  // a wait: the loop only waits for messages). Without one the loop is cancelled.
  void SetIdleWithoutScript(std::function<bool()> idle) {
    feed_->idle_without_script = std::move(idle);
  }
  // The window the window commands act on (not owned); without one they fail.
  void SetWindow(HostWindow* window) { window_ = window; }
  // Who takes `answer` lines; without one they fail.
  void SetAnswerer(Answerer answerer) { answerer_ = std::move(answerer); }
  // The longest single call of the pump while a command waits (10 ms unless set). A screen's
  // input is only seen between calls; without a screen, messages end a call as they come, so
  // one call may last the whole wait.
  void SetPumpSlice(std::chrono::milliseconds slice) { pump_slice_ = slice; }

 private:
  struct Command {
    const char* name;
    size_t min_args;
    size_t max_args;
    bool (ScriptRunner::*run)(const std::vector<std::string>& args);  // false: quit
  };
  static const Command kCommands[];

  bool Set(const std::vector<std::string>& args);
  bool Get(const std::vector<std::string>& args);
  bool CallMethod(const std::vector<std::string>& args);
  bool WaitCommand(const std::vector<std::string>& args);
  bool WaitEvent(const std::vector<std::string>& args);
  bool SaveParams(const std::vector<std::string>& args);
  bool ResetCommand(const std::vector<std::string>& args);
  bool Quit(const std::vector<std::string>& args);
  bool Size(const std::vector<std::string>& args);
  bool ScreenshotCommand(const std::vector<std::string>& args);
  bool Click(const std::vector<std::string>& args);
  bool DoubleClick(const std::vector<std::string>& args);
  bool RightClick(const std::vector<std::string>& args);
  bool Move(const std::vector<std::string>& args);
  bool Wheel(const std::vector<std::string>& args);
  bool KeyCommand(const std::vector<std::string>& args);
  bool Tick(const std::vector<std::string>& args);
  bool CommandChild(const std::vector<std::string>& args);
  bool TextOfChild(const std::vector<std::string>& args);
  bool Answer(const std::vector<std::string>& args);
  bool Verb(const std::vector<std::string>& args);
  // The control window's child with the id in args[0], or null (reported and counted).
  HWND FindChild(const char* command, const std::vector<std::string>& args, int* id);
  bool Pictures(const std::vector<std::string>& args);
  // Pictures drawn so far into the control's window and its children.
  long CountPictures() const;
  bool Blits(const std::vector<std::string>& args);
  bool DialogWait(const std::vector<std::string>& args);
  bool DialogPress(const std::vector<std::string>& args);
  bool DialogClose(const std::vector<std::string>& args);
  bool DialogText(const std::vector<std::string>& args);
  bool DialogSelect(const std::vector<std::string>& args);
  // The newest top-level dialog's window, or nullptr (reported and counted).
  HWND TopDialog(const char* command);
  // Popup menus, held buttons and other top-level windows (script_tools.cpp).
  bool MenuChoose(const std::vector<std::string>& args);
  bool MenuCancel(const std::vector<std::string>& args);
  bool Press(const std::vector<std::string>& args);
  bool Release(const std::vector<std::string>& args);
  bool PressOrRelease(const char* command, const std::vector<std::string>& args, bool down);
  // The top-level window a line names by its optional last word (see the top of this file):
  // with more than `plain_count` words the last one is taken off and looked up; without it
  // *window is the frame (nullptr before it is made). False, with a diagnostic, when the word
  // names no window.
  bool AimedWindow(const char* command, std::vector<std::string>* words, size_t plain_count,
                   HWND* window);
  void OnMenu(HWND menu_window, const std::vector<platform::OpenMenuItem>& items, UINT chosen);
  // The nested loops' idle hook: runs the script's next line, or waits for one.
  bool IdleStep();
  // Whether the script is over: "quit" from a nested loop, or the run is to end.
  bool Stopping() const;
  // Pumps, or inside a nested loop's idle hook leaves the messages to that loop.
  void PumpOrDefer(std::chrono::milliseconds duration);
  // Parses integer arguments; reports and counts a bad one.
  bool Integers(const char* command, const std::vector<std::string>& args, int* values);
  // Sends mouse messages at the point of args[0], args[1] and pumps.
  bool MouseSequence(const char* command, const std::vector<std::string>& args,
                     std::initializer_list<UINT> messages, short wheel_delta = 0,
                     HWND target = nullptr);
  bool NeedWindow(const char* command);
  void Fail(const std::string& json_key, const std::string& subject, HRESULT hr,
            const std::string& message);

  ControlSite& site_;
  std::ostream& out_;
  std::ostream& err_;
  Pump pump_;
  std::chrono::milliseconds pump_slice_{10};
  int errors_ = 0;
  int line_number_ = 0;
  HostWindow* window_ = nullptr;
  Answerer answerer_;
  bool window_made_ = false;
  std::map<std::string, int> pending_events_;  // fired and not yet waited for, by name
  ScriptFeed own_feed_;
  ScriptFeed* feed_ = &own_feed_;
};

}  // namespace host
