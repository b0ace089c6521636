/*
 * Runs a line-based script against a control, printing results and events as lines of JSON on out_
 * and explaining failures on err_, where errors_ counts them. Run fetches the lines, and RunLine
 * splits each one and finds its handler in kCommands by the first word. A handler's false ends the
 * script, so a handler here that fails reports it and returns true. Handlers let messages run
 * through the pump, and a message may open a nested loop that runs the next lines before the
 * handler returns; this is why several print their result before they act. OnEvent counts events
 * by name for wait-event to use up.
 */
#include "host/script_runner.h"

#include <strings.h>

#include <algorithm>

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <thread>

#include "host/json_writer.h"
#include "host/run_stop.h"
#include "platform/controls/controls.h"
#include "platform/dialogs/dialog.h"
#include "platform/directdraw/ddraw.h"
#include "platform/window/clock.h"
#include "platform/window/input.h"
#include "platform/window/message_queue.h"
#include "platform/window/window.h"

namespace host {

namespace {
constexpr char kMasked[] = "********";
// The longest a single wait may last, so a script cannot hang the container.
constexpr long kMaxWaitMilliseconds = 10 * 60 * 1000;

// Takes a whole decimal number from 0 to the limit: "600000" passes, while "600001", "-1" and
// "250ms" fail, the last because parsing stops at the m. errno is cleared first, since it is how
// strtol tells an overflow from a real value. On failure *value is left alone.
bool ParseMilliseconds(const std::string& text, long* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  long parsed = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || *end != 0 || parsed < 0 || parsed > kMaxWaitMilliseconds) return false;
  *value = parsed;
  return true;
}

// A value as printed: secrets are masked (an empty one stays visibly empty).
std::string PrintedValue(const std::string& name, const VARIANT& value) {
  if (IsSecretName(name)) {
    // Only a string with characters in it counts as filled, so a secret of another type prints as
    // empty. The mask has a fixed length and so does not show how long the secret is.
    bool empty = value.vt != VT_BSTR || SysStringLen(value.bstrVal) == 0;
    return JsonString(empty ? "" : kMasked);
  }
  return JsonValue(value);
}
}  // namespace

// Splits at spaces, tabs and carriage returns, the last so that lines ending in CR LF work. A
// quote opens a quoted word only at the start of a word: a"b stays one word as written, while "a"b
// becomes the two words a and b. A pair of quotes with nothing between gives an empty word. On
// failure, words holds what came before the open quote.
bool SplitScriptLine(const std::string& line, std::vector<std::string>* words, std::string* error) {
  words->clear();
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    if (i >= line.size()) break;
    std::string word;
    if (line[i] == '"') {
      ++i;
      bool closed = false;
      while (i < line.size()) {
        char c = line[i++];
        if (c == '"') {
          closed = true;
          break;
        }
        // A backslash is an escape only before a quote or another backslash, so "C:\dir" keeps its
        // own. Taking the second character here also keeps an escaped quote from closing the word.
        if (c == '\\' && i < line.size() && (line[i] == '"' || line[i] == '\\')) c = line[i++];
        word.push_back(c);
      }
      if (!closed) {
        *error = "unterminated quote";
        return false;
      }
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') {
        word.push_back(line[i++]);
      }
    }
    words->push_back(word);
  }
  return true;
}

// Each row gives the name, the least and the most arguments (the command word not counted) and the
// handler. Handlers index args on the strength of these limits without checking again, so lowering
// a minimum needs a matching change in the handler. "call" takes the method's name and up to 15
// arguments for it.
const ScriptRunner::Command ScriptRunner::kCommands[] = {
    {"set", 2, 2, &ScriptRunner::Set},
    {"get", 1, 1, &ScriptRunner::Get},
    {"call", 1, 16, &ScriptRunner::CallMethod},
    {"wait", 1, 1, &ScriptRunner::WaitCommand},
    {"wait-event", 2, 2, &ScriptRunner::WaitEvent},
    {"save-params", 0, 0, &ScriptRunner::SaveParams},
    {"reset", 0, 0, &ScriptRunner::ResetCommand},
    {"quit", 0, 0, &ScriptRunner::Quit},
    {"size", 2, 2, &ScriptRunner::Size},
    {"screenshot", 1, 2, &ScriptRunner::ScreenshotCommand},
    {"click", 2, 3, &ScriptRunner::Click},
    {"dblclick", 2, 3, &ScriptRunner::DoubleClick},
    {"rclick", 2, 3, &ScriptRunner::RightClick},
    {"move", 2, 3, &ScriptRunner::Move},
    {"wheel", 3, 4, &ScriptRunner::Wheel},
    {"key", 1, 2, &ScriptRunner::KeyCommand},
    {"tick", 1, 1, &ScriptRunner::Tick},
    {"command", 1, 1, &ScriptRunner::CommandChild},
    {"text", 1, 1, &ScriptRunner::TextOfChild},
    {"answer", 2, 2, &ScriptRunner::Answer},
    {"verb", 1, 1, &ScriptRunner::Verb},
    {"pictures", 0, 2, &ScriptRunner::Pictures},
    {"blits", 0, 0, &ScriptRunner::Blits},
    {"dialog-wait", 2, 2, &ScriptRunner::DialogWait},
    {"dialog-press", 1, 1, &ScriptRunner::DialogPress},
    {"dialog-close", 0, 0, &ScriptRunner::DialogClose},
    {"dialog-text", 1, 2, &ScriptRunner::DialogText},
    {"dialog-select", 2, 2, &ScriptRunner::DialogSelect},
    {"menu-choose", 1, 1, &ScriptRunner::MenuChoose},
    {"menu-cancel", 0, 0, &ScriptRunner::MenuCancel},
    {"press", 3, 4, &ScriptRunner::Press},
    {"release", 3, 4, &ScriptRunner::Release},
};

ScriptRunner::ScriptRunner(ControlSite& site, std::ostream& out, std::ostream& err, Pump pump)
    : site_(site), out_(out), err_(err), pump_(std::move(pump)) {
  // Without a pump from the caller, a wait is a plain sleep: the time passes, but the sleep itself
  // handles no messages.
  if (!pump_) {
    pump_ = [](std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); };
  }
  platform::SetMenuHook([this](HWND menu_window, const std::vector<platform::OpenMenuItem>& items,
                               UINT chosen) { OnMenu(menu_window, items, chosen); });
}

void ScriptRunner::OnEvent(const std::string& name, std::span<const VARIANT> args) {
  std::string line = "{\"event\":" + JsonString(name) + ",\"args\":[";
  for (size_t i = 0; i < args.size(); ++i) {
    if (i > 0) line += ",";
    line += JsonValue(args[i]);
  }
  line += "]}";
  out_ << line << std::endl;
  // Counted even when no one is waiting, so an event that comes before its wait-event still
  // satisfies it.
  ++pending_events_[name];
}

bool ScriptRunner::Run(std::istream& script) {
  ScriptInput input(script);
  return Run(input);
}

// Returns true when the input simply ran out, and false after a quit or a stop request. A caller's
// run_line replaces RunLine for each line this loop fetches. While the loop runs, the feed and the
// idle hook let a nested message loop go on with the same input.
bool ScriptRunner::Run(ScriptInput& script, ScriptFeed::LineRunner run_line) {
  feed_->input = &script;
  feed_->run_line = run_line ? std::move(run_line) : [this](const std::string& line, int number) {
    return RunLine(line, number);
  };
  platform::SetIdleHook([this] { return IdleStep(); });
  bool going = true;
  std::string line;
  while (going && !Stopping()) {
    const ScriptInput::Next next = script.TryLine(&line);
    if (next == ScriptInput::Next::kEnd) break;
    if (next == ScriptInput::Next::kNotYet) {
      // Nothing typed or sent yet: the controls go on living meanwhile. The reader's wake-up
      // (a message) ends the pump's wait when a line comes.
      pump_(pump_slice_);
      continue;
    }
    // The number is raised for each line fetched, so blank lines and comments count and messages
    // match the script file. The count lives in the feed and is not reset here.
    going = feed_->run_line(line, ++feed_->line_number);
  }
  platform::SetIdleHook(nullptr);
  // The input belongs to the caller and may be gone after the return, so the feed must not keep
  // its address.
  feed_->input = nullptr;
  feed_->run_line = nullptr;
  return going && !Stopping();
}

// The waiting loops here ask this on each turn, so a stop cuts a long wait short after the current
// slice.
bool ScriptRunner::Stopping() const { return feed_->quit || RunStopRequested(); }

bool ScriptRunner::RunLine(const std::string& line, int line_number) {
  line_number_ = line_number;
  std::vector<std::string> words;
  std::string error;
  if (!SplitScriptLine(line, &words, &error)) {
    err_ << "controlhost: line " << line_number << ": " << error << std::endl;
    ++errors_;
    return true;
  }
  // A quoted empty first word is not a blank line: words[0][0] then reads the string's closing
  // zero, which the language allows, and the line ends as an unknown command.
  if (words.empty() || words[0][0] == '#') return true;
  for (const Command& command : kCommands) {
    if (words[0] != command.name) continue;
    std::vector<std::string> args(words.begin() + 1, words.end());
    if (args.size() < command.min_args || args.size() > command.max_args) {
      err_ << "controlhost: line " << line_number << ": " << command.name
           << ": wrong number of arguments" << std::endl;
      ++errors_;
      return true;
    }
    // Only "size" may run before the window is made, so a script can set the size first. The
    // argument count has been checked by now, so a malformed line does not bring the window up.
    // The flag is set before the attempt: a failure is reported once, and this command and later
    // ones still run.
    if (window_ != nullptr && !window_made_ && std::string_view(command.name) != "size") {
      // The page's size is known now: the control gets its window.
      window_made_ = true;
      if (!window_->Realize(&error)) {
        err_ << "controlhost: line " << line_number << ": " << error << std::endl;
        ++errors_;
      }
    }
    return (this->*command.run)(args);
  }
  err_ << "controlhost: line " << line_number << ": unknown command \"" << words[0] << "\""
       << std::endl;
  ++errors_;
  return true;
}

// Reports on both streams: out_ gets a JSON line with the result code's text, so a program reading
// the results sees the failure in its place, and err_ gets the message for a person with the
// current line number.
void ScriptRunner::Fail(const std::string& json_key, const std::string& subject, HRESULT hr,
                        const std::string& message) {
  out_ << "{\"" << json_key << "\":" << JsonString(subject)
       << ",\"error\":" << JsonString(HresultText(hr)) << "}" << std::endl;
  err_ << "controlhost: line " << line_number_ << ": " << message << std::endl;
  ++errors_;
}

// Pumps until the time is up or the run is stopping. Inside a nested loop it only records the
// deadline and returns at once, so the caller's next statement runs before the time has passed.
void ScriptRunner::Wait(std::chrono::milliseconds duration) {
  if (feed_->hook_depth > 0) {
    // Inside a nested loop: the loop handles the messages while the wait lasts.
    feed_->hook_wait_until = std::chrono::steady_clock::now() + duration;
    return;
  }
  auto deadline = std::chrono::steady_clock::now() + duration;
  for (;;) {
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline || Stopping()) return;
    // The last slice is cut to what remains: with a slice of 50 ms, a wait of 120 ms pumps 50, 50
    // and 20. The cast drops fractions, so 0.4 ms left would become 0; the floor of 1 ms below
    // keeps the loop from spinning.
    auto slice = std::min(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now),
                          pump_slice_);
    pump_(std::max(slice, std::chrono::milliseconds(1)));
  }
}

bool ScriptRunner::Set(const std::vector<std::string>& args) {
  std::string error;
  HRESULT hr = site_.Set(args[0], args[1], &error);
  if (FAILED(hr)) {
    Fail("set", args[0], hr, error);
  } else {
    out_ << "{\"set\":" << JsonString(args[0]) << "}" << std::endl;
  }
  return true;
}

bool ScriptRunner::Get(const std::vector<std::string>& args) {
  std::string error;
  VARIANT value;
  // Initialised before the call, so that the VariantClear at the end is valid on the failing path
  // too.
  VariantInit(&value);
  HRESULT hr = site_.Get(args[0], &value, &error);
  if (FAILED(hr)) {
    Fail("get", args[0], hr, error);
  } else {
    out_ << "{\"get\":" << JsonString(args[0]) << ",\"value\":" << PrintedValue(args[0], value)
         << "}" << std::endl;
  }
  VariantClear(&value);
  return true;
}

bool ScriptRunner::CallMethod(const std::vector<std::string>& args) {
  std::string error;
  VARIANT result;
  VariantInit(&result);
  // The first word names the method; the rest are passed on as text. There is always a first word,
  // as the command table asks for one.
  std::vector<std::string> call_args(args.begin() + 1, args.end());
  HRESULT hr = site_.Call(args[0], call_args, &result, &error);
  if (FAILED(hr)) {
    Fail("call", args[0], hr, error);
  } else {
    out_ << "{\"call\":" << JsonString(args[0]) << ",\"result\":" << JsonValue(result) << "}"
         << std::endl;
  }
  VariantClear(&result);
  return true;
}

bool ScriptRunner::WaitCommand(const std::vector<std::string>& args) {
  long milliseconds = 0;
  // A bad time skips the wait and is counted as an error, and the script goes on.
  if (!ParseMilliseconds(args[0], &milliseconds)) {
    err_ << "controlhost: line " << line_number_ << ": wait: bad time \"" << args[0] << "\""
         << std::endl;
    ++errors_;
    return true;
  }
  Wait(std::chrono::milliseconds(milliseconds));
  out_ << "{\"wait\":" << milliseconds << "}" << std::endl;
  return true;
}

// Uses up one counted event of this name: after two events, two wait-events succeed at once and a
// third has to wait for a new one. A stop request ends the wait with no line printed.
bool ScriptRunner::WaitEvent(const std::vector<std::string>& args) {
  long milliseconds = 0;
  if (!ParseMilliseconds(args[1], &milliseconds)) {
    err_ << "controlhost: line " << line_number_ << ": wait-event: bad time \"" << args[1] << "\""
         << std::endl;
    ++errors_;
    return true;
  }
  const std::string& name = args[0];
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    // Looked up again on each turn, because events that come in during the pump add to the map.
    // The count is tested before the clock, so a time of 0 still finds an event that has already
    // come.
    auto it = pending_events_.find(name);
    if (it != pending_events_.end() && it->second > 0) {
      --it->second;
      out_ << "{\"wait-event\":" << JsonString(name) << ",\"seen\":true}" << std::endl;
      return true;
    }
    if (Stopping()) return true;
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) break;
    auto slice = std::min(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now),
                          pump_slice_);
    // Pumps directly and not through Wait, which would return at once inside a nested loop.
    pump_(std::max(slice, std::chrono::milliseconds(1)));
  }
  out_ << "{\"wait-event\":" << JsonString(name) << ",\"seen\":false}" << std::endl;
  err_ << "controlhost: line " << line_number_ << ": wait-event " << name << ": no event within "
       << milliseconds << " ms" << std::endl;
  ++errors_;
  return true;
}

bool ScriptRunner::SaveParams(const std::vector<std::string>& /*args*/) {
  std::string error;
  std::vector<std::pair<std::string, VARIANT>> values;
  HRESULT hr = site_.SaveParams(&values, &error);
  if (FAILED(hr)) {
    Fail("save-params", "", hr, error);
    return true;
  }
  std::string line = "{\"save-params\":{";
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) line += ",";
    line += JsonString(values[i].first) + ":" + PrintedValue(values[i].first, values[i].second);
    // The values are this function's to release, each as soon as its text is in the line. The line
    // is put together first and written in one go.
    VariantClear(&values[i].second);
  }
  line += "}}";
  out_ << line << std::endl;
  return true;
}

bool ScriptRunner::ResetCommand(const std::vector<std::string>& /*args*/) {
  std::string error;
  HRESULT hr = site_.Reset(&error);
  if (FAILED(hr)) {
    Fail("reset", "", hr, error);
  } else {
    out_ << "{\"reset\":true}" << std::endl;
  }
  return true;
}

bool ScriptRunner::Quit(const std::vector<std::string>& /*args*/) {
  out_ << "{\"quit\":true}" << std::endl;
  // RunLine passes this false on to Run, which stops fetching lines.
  return false;
}

}  // namespace host

namespace host {

namespace {
// The manual clock moves in steps of this much, with the messages handled between steps.
constexpr long kTickStepMilliseconds = 10;
}  // namespace

// Reports and counts the missing window itself, so a caller that gets false just returns true to
// go on with the script.
bool ScriptRunner::NeedWindow(const char* command) {
  if (window_ != nullptr) return true;
  err_ << "controlhost: line " << line_number_ << ": " << command << ": the control has no window"
       << std::endl;
  ++errors_;
  return false;
}

// Converts all of args, so values needs room for as many numbers, and callers drop other words
// first. Each must be a whole number from -100000 to 100000: "12x" fails at the x. Numbers before
// a bad one have already been stored, so values is of use only when this returns true.
bool ScriptRunner::Integers(const char* command, const std::vector<std::string>& args,
                            int* values) {
  for (size_t i = 0; i < args.size(); ++i) {
    char* end = nullptr;
    errno = 0;
    long value = std::strtol(args[i].c_str(), &end, 10);
    if (args[i].empty() || *end != 0 || errno != 0 || value < -100000 || value > 100000) {
      err_ << "controlhost: line " << line_number_ << ": " << command << ": bad number \""
           << args[i] << "\"" << std::endl;
      ++errors_;
      return false;
    }
    values[i] = static_cast<int>(value);
  }
  return true;
}

bool ScriptRunner::Size(const std::vector<std::string>& args) {
  int values[2];
  // Both checks print their own message, so nothing is added here.
  if (!NeedWindow("size") || !Integers("size", args, values)) return true;
  std::string error;
  if (!window_->Resize(values[0], values[1], &error)) {
    err_ << "controlhost: line " << line_number_ << ": size: " << error << std::endl;
    ++errors_;
    return true;
  }
  PumpOrDefer(std::chrono::milliseconds(0));
  out_ << "{\"size\":[" << values[0] << "," << values[1] << "]}" << std::endl;
  return true;
}

bool ScriptRunner::ScreenshotCommand(const std::vector<std::string>& args) {
  if (!NeedWindow("screenshot")) return true;
  std::vector<std::string> words = args;
  HWND target = nullptr;
  if (!AimedWindow("screenshot", &words, 1, &target)) return true;
  // The paints that are due run first.
  PumpOrDefer(std::chrono::milliseconds(0));
  std::string error;
  bool written = false;
  // The control's own window takes its picture itself; another top-level window is composed here
  // and written as PNG.
  if (target == nullptr || target == window_->Handle()) {
    written = window_->Screenshot(words[0], &error);
  } else {
    std::vector<uint32_t> pixels;
    int width = 0;
    int height = 0;
    written = platform::ComposeWindow(target, &pixels, &width, &height) &&
              WritePng(words[0], pixels.data(), width, height, &error);
    // A failed ComposeWindow skips WritePng and leaves no message, so one is supplied.
    if (!written && error.empty()) error = "no window to take";
  }
  if (!written) {
    err_ << "controlhost: line " << line_number_ << ": screenshot: " << error << std::endl;
    ++errors_;
    return true;
  }
  out_ << "{\"screenshot\":" << JsonString(words[0]) << "}" << std::endl;
  return true;
}

// Sends the messages in order to one window and stops at the first that is not delivered: a click
// whose press fails sends no release. A target passed in is used as it is; with none, the words
// after x and y may name one.
bool ScriptRunner::MouseSequence(const char* command, const std::vector<std::string>& args,
                                 std::initializer_list<UINT> messages, short wheel_delta,
                                 HWND target) {
  int values[3] = {0, 0, 0};
  std::vector<std::string> words = args;
  if (!NeedWindow(command)) return true;
  if (target == nullptr && !AimedWindow(command, &words, 2, &target)) return true;
  // A word naming the window must go before the conversion, which would reject it as a number.
  if (words.size() > 2) words.resize(2);
  if (!Integers(command, words, values)) return true;
  size_t sent = 0;
  for (UINT message : messages) {
    std::string error;
    bool delivered = false;
    if (target == nullptr || target == window_->Handle()) {
      delivered = window_->Mouse(message, values[0], values[1], wheel_delta, &error);
    } else {
      delivered = platform::InjectMouse(target, message, POINT{values[0], values[1]}, 0,
                                        wheel_delta) != FALSE;
      if (!delivered) error = "nothing under the pointer";
    }
    if (!delivered) {
      err_ << "controlhost: line " << line_number_ << ": " << command << ": " << error << std::endl;
      ++errors_;
      return true;
    }
    // The result is printed before the last message is handled: that one may open a nested
    // loop (a menu, a rectangle being tracked) that runs the next lines first.
    if (++sent == messages.size()) {
      out_ << "{\"" << command << "\":[" << values[0] << "," << values[1] << "]}" << std::endl;
    }
    // Run after each message, so a press is dealt with before its release is sent.
    PumpOrDefer(std::chrono::milliseconds(0));
  }
  return true;
}

bool ScriptRunner::Click(const std::vector<std::string>& args) {
  return MouseSequence("click", args, {WM_LBUTTONDOWN, WM_LBUTTONUP});
}

bool ScriptRunner::DoubleClick(const std::vector<std::string>& args) {
  // The second press comes as WM_LBUTTONDBLCLK in place of another WM_LBUTTONDOWN, which is the
  // order Windows gives a double click.
  return MouseSequence("dblclick", args,
                       {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP});
}

bool ScriptRunner::RightClick(const std::vector<std::string>& args) {
  return MouseSequence("rclick", args, {WM_RBUTTONDOWN, WM_RBUTTONUP});
}

bool ScriptRunner::Move(const std::vector<std::string>& args) {
  return MouseSequence("move", args, {WM_MOUSEMOVE});
}

bool ScriptRunner::Wheel(const std::vector<std::string>& args) {
  std::vector<std::string> words = args;
  HWND target = nullptr;
  // The window is looked up here because three numbers come before its name, where MouseSequence
  // expects two. The result is handed on as target.
  if (!NeedWindow("wheel") || !AimedWindow("wheel", &words, 3, &target)) return true;
  int values[3];
  if (!Integers("wheel", words, values)) return true;
  // The delta travels as a 16-bit number: 40000 would turn into -25536 and scroll the other way.
  if (values[2] < -32768 || values[2] > 32767) {
    err_ << "controlhost: line " << line_number_ << ": wheel: delta out of range" << std::endl;
    ++errors_;
    return true;
  }
  return MouseSequence("wheel", {words[0], words[1]}, {WM_MOUSEWHEEL},
                       static_cast<short>(values[2]), target);
}

bool ScriptRunner::KeyCommand(const std::vector<std::string>& args) {
  if (!NeedWindow("key")) return true;
  std::vector<std::string> words = args;
  HWND target = nullptr;
  if (!AimedWindow("key", &words, 1, &target)) return true;
  // A key aimed at another top-level window goes to it as the focus.
  if (target != nullptr && target != window_->Handle()) SetFocus(target);
  std::string error;
  if (!window_->Key(words[0], &error)) {
    err_ << "controlhost: line " << line_number_ << ": key: " << error << std::endl;
    ++errors_;
    return true;
  }
  // Printed before the messages run, since the key may open a menu or a dialog whose lines would
  // otherwise come first.
  out_ << "{\"key\":" << JsonString(words[0]) << "}" << std::endl;
  PumpOrDefer(std::chrono::milliseconds(0));
  return true;
}

bool ScriptRunner::Tick(const std::vector<std::string>& args) {
  long milliseconds = 0;
  if (!ParseMilliseconds(args[0], &milliseconds)) {
    err_ << "controlhost: line " << line_number_ << ": tick: bad time \"" << args[0] << "\""
         << std::endl;
    ++errors_;
    return true;
  }
  if (!platform::IsManualClock()) {
    err_ << "controlhost: line " << line_number_ << ": tick: the run has no --manual-clock"
         << std::endl;
    ++errors_;
    return true;
  }
  // Moves the clock in steps and handles messages after each, so what falls due midway is dealt
  // with near its time and not all at the end. A tick of 25 advances 10, 10 and 5.
  for (long done = 0; done < milliseconds && !Stopping(); done += kTickStepMilliseconds) {
    platform::AdvanceClock(
        static_cast<DWORD>(std::min(kTickStepMilliseconds, milliseconds - done)));
    PumpOrDefer(std::chrono::milliseconds(0));
  }
  out_ << "{\"tick\":" << milliseconds << "}" << std::endl;
  return true;
}

// Null means the reason has already been printed and counted. The id is stored before the search,
// and only a direct child of the control's window is found.
HWND ScriptRunner::FindChild(const char* command, const std::vector<std::string>& args, int* id) {
  if (!NeedWindow(command) || !Integers(command, args, id)) return nullptr;
  const HWND control = site_.window();
  const HWND child = control != nullptr ? GetDlgItem(control, *id) : nullptr;
  if (child == nullptr) {
    err_ << "controlhost: line " << line_number_ << ": " << command << ": the control has no child "
         << *id << std::endl;
    ++errors_;
  }
  return child;
}

bool ScriptRunner::CommandChild(const std::vector<std::string>& args) {
  int id = 0;
  const HWND child = FindChild("command", args, &id);
  if (child == nullptr) return true;
  // The click's notification, as a button sends it to its parent (BN_CLICKED, 0, in the high
  // word); hidden children too.
  SendMessage(site_.window(), WM_COMMAND, static_cast<WPARAM>(id & 0xffff),
              reinterpret_cast<LPARAM>(child));
  // SendMessage has returned only after the parent handled the command, so this pump is for
  // messages that the handling left behind. The result line comes after both.
  pump_(std::chrono::milliseconds(0));
  out_ << "{\"command\":" << id << "}" << std::endl;
  return true;
}

bool ScriptRunner::TextOfChild(const std::vector<std::string>& args) {
  int id = 0;
  const HWND child = FindChild("text", args, &id);
  if (child == nullptr) return true;
  const int length = GetWindowTextLengthA(child);
  // One more than the length, for the closing zero: a text of 5 characters gets 6 bytes and is cut
  // back to the 5 copied. A negative count is taken as 0.
  std::string text(static_cast<size_t>(std::max(length, 0)) + 1, '\0');
  const int copied = GetWindowTextA(child, text.data(), static_cast<int>(text.size()));
  text.resize(static_cast<size_t>(std::max(copied, 0)));
  out_ << "{\"text\":" << id << ",\"value\":" << JsonString(text) << "}" << std::endl;
  return true;
}

bool ScriptRunner::Answer(const std::vector<std::string>& args) {
  // This text stands when there is no answerer; otherwise the answerer may replace it with its own
  // reason.
  std::string error = "the container takes no answers";
  if (!answerer_ || !answerer_(args[0], args[1], &error)) {
    err_ << "controlhost: line " << line_number_ << ": answer: " << error << std::endl;
    ++errors_;
    return true;
  }
  out_ << "{\"answer\":" << JsonString(args[0]) << ",\"value\":" << JsonString(args[1]) << "}"
       << std::endl;
  return true;
}

bool ScriptRunner::Verb(const std::vector<std::string>& args) {
  std::string error;
  LONG verb = 0;
  HRESULT hr = site_.FindVerb(args[0], &verb, &error);
  if (FAILED(hr)) {
    // An unknown verb is reported before anything is printed or run.
    Fail("verb", args[0], hr, "verb: " + error);
    return true;
  }
  // Printed first: a verb's modal dialog runs the next lines before the call returns.
  out_ << "{\"verb\":" << JsonString(args[0]) << ",\"number\":" << verb << "}" << std::endl;
  hr = site_.DoVerb(verb, &error);
  // A verb that is found but fails has two lines on out_: the one above with its number, then this
  // one with the error.
  if (FAILED(hr)) Fail("verb", args[0], hr, "verb: " + error);
  return true;
}

bool ScriptRunner::Pictures(const std::vector<std::string>& args) {
  // `pictures AT_LEAST MS` waits up to MS for that many before it counts.
  int wanted[2] = {0, 0};
  // The command table lets 0 to 2 arguments through, so a single one has to be turned away here.
  if (args.size() == 1) {
    Fail("pictures", args[0], E_INVALIDARG, "pictures: give AT_LEAST and MS, or neither");
    return true;
  }
  if (args.size() == 2 && !Integers("pictures", args, wanted)) return true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wanted[1]);
  long count = 0;
  for (;;) {
    // The paints and pictures that are due are drawn first.
    pump_(std::chrono::milliseconds(0));
    count = CountPictures();
    // Without arguments both numbers are 0, so the first count ends the loop. With `pictures 3
    // 500` it goes on until 3 pictures are there or 500 ms have passed, and prints the count
    // reached; too few is not an error.
    if (count >= wanted[0] || std::chrono::steady_clock::now() >= deadline || Stopping()) break;
    Wait(std::chrono::milliseconds(50));
  }
  out_ << "{\"pictures\":" << count << "}" << std::endl;
  return true;
}

long ScriptRunner::CountPictures() const {
  const HWND control = site_.window();
  // A control without a window counts as having no pictures.
  return control != nullptr ? static_cast<long>(platform::WindowPictureCount(control)) : 0;
}

bool ScriptRunner::Blits(const std::vector<std::string>& /*args*/) {
  // Pictures shown through DirectDraw surfaces, as opposed to drawn with GDI.
  out_ << "{\"blits\":" << platform::DirectDrawBltCount() << "}" << std::endl;
  return true;
}

namespace {
// A dialog's control by id: a child of the dialog, else one inside a child dialog (a property
// frame's pages), the nearest first.
HWND DialogControl(HWND dialog, int id) {
  // GetDlgItem sees direct children only, hence the recursion. At each level the direct match is
  // tried before any child is entered, and the first branch that has the id wins.
  if (HWND direct = ::GetDlgItem(dialog, id)) return direct;
  for (HWND child = ::GetWindow(dialog, GW_CHILD); child != nullptr;
       child = ::GetWindow(child, GW_HWNDNEXT)) {
    if (HWND inner = DialogControl(child, id)) return inner;
  }
  return nullptr;
}
}  // namespace

HWND ScriptRunner::TopDialog(const char* command) {
  const std::vector<CDialog*> open = CDialog::OpenDialogs();
  // The last dialog in the list is taken as the one on top. If it has no window yet, that counts
  // as no open dialog, and commands do not fall back to the one below it.
  if (open.empty() || open.back()->GetSafeHwnd() == nullptr) {
    err_ << "controlhost: line " << line_number_ << ": " << command << ": no dialog is open"
         << std::endl;
    ++errors_;
    return nullptr;
  }
  return open.back()->GetSafeHwnd();
}

bool ScriptRunner::DialogWait(const std::vector<std::string>& args) {
  int timeout_ms = 0;
  // Only the second argument is a number; the first is the caption to look for.
  if (!Integers("dialog-wait", {args[1]}, &timeout_ms)) return true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    // The list is fetched again on each turn, because dialogs open and close while messages run.
    // The caption must match exactly and the dialog must be visible, but it need not be the top
    // one. The deadline is tested after the search, so a time of 0 looks once.
    for (CDialog* dialog : CDialog::OpenDialogs()) {
      std::string caption;
      dialog->GetWindowText(caption);
      if (caption == args[0] && dialog->IsWindowVisible()) {
        out_ << "{\"dialog-wait\":" << JsonString(args[0]) << "}" << std::endl;
        return true;
      }
    }
    if (std::chrono::steady_clock::now() >= deadline || Stopping()) break;
    Wait(std::chrono::milliseconds(10));
  }
  Fail("dialog-wait", args[0], E_FAIL, "dialog-wait: no dialog \"" + args[0] + "\" appeared");
  return true;
}

bool ScriptRunner::DialogPress(const std::vector<std::string>& args) {
  int id = 0;
  if (!Integers("dialog-press", args, &id)) return true;
  HWND dialog = TopDialog("dialog-press");
  if (dialog == nullptr) return true;
  HWND control = DialogControl(dialog, id);
  // Printed before the press, which may open another dialog whose loop runs the next lines before
  // SendMessage returns.
  out_ << "{\"dialog-press\":" << id << "}" << std::endl;
  // With no such control, the dialog is sent the command itself, so an id such as IDCANCEL works
  // in a dialog that has no button for it.
  if (control != nullptr) {
    ::SendMessage(control, BM_CLICK, 0, 0);
  } else {
    ::SendMessage(dialog, WM_COMMAND, static_cast<WPARAM>(id & 0xFFFF), 0);
  }
  return true;
}

bool ScriptRunner::DialogClose(const std::vector<std::string>& /*args*/) {
  HWND dialog = TopDialog("dialog-close");
  if (dialog == nullptr) return true;
  // Printed first for the same reason as a press: handling WM_CLOSE may print lines of its own.
  out_ << "{\"dialog-close\":true}" << std::endl;
  ::SendMessage(dialog, WM_CLOSE, 0, 0);
  return true;
}

bool ScriptRunner::DialogText(const std::vector<std::string>& args) {
  int id = 0;
  if (!Integers("dialog-text", {args[0]}, &id)) return true;
  HWND dialog = TopDialog("dialog-text");
  if (dialog == nullptr) return true;
  HWND control = DialogControl(dialog, id);
  if (control == nullptr) {
    Fail("dialog-text", args[0], E_FAIL, "dialog-text: the dialog has no control " + args[0]);
    return true;
  }
  // The second argument is optional and sets the text. In both cases the text printed is read back
  // from the control, so it shows what the control really holds.
  if (args.size() == 2) ::SetWindowTextA(control, args[1].c_str());
  std::string text;
  CWnd::FromHandle(control)->GetWindowText(text);
  out_ << "{\"dialog-text\":" << id << ",\"text\":" << JsonString(text) << "}" << std::endl;
  return true;
}

// Selects item INDEX of a drop-down list as the user would: the list shows it and the dialog
// hears CBN_SELCHANGE.
bool ScriptRunner::DialogSelect(const std::vector<std::string>& args) {
  int values[2] = {};
  if (!Integers("dialog-select", args, values)) return true;
  const int id = values[0];
  const int index = values[1];
  HWND dialog = TopDialog("dialog-select");
  if (dialog == nullptr) return true;
  HWND control = DialogControl(dialog, id);
  char class_name[64] = {};
  // Left empty when there is no control, so the test below covers both cases with one message.
  if (control != nullptr) ::GetClassName(control, class_name, sizeof(class_name));
  // The class is checked because the CB_ messages below have meaning only to a combo box.
  if (control == nullptr || std::string_view(class_name) != WC_COMBOBOX) {
    Fail("dialog-select", args[0], E_FAIL, "dialog-select: the dialog has no list " + args[0]);
    return true;
  }
  const int count = static_cast<int>(::SendMessage(control, CB_GETCOUNT, 0, 0));
  // Indexes start at 0, so a list of 3 items takes 0 to 2 and an empty list takes none.
  // CB_SETCURSEL sends no CBN_SELCHANGE of its own, which is why the dialog is told in a message
  // of its own afterwards.
  if (index < 0 || index >= count) {
    Fail("dialog-select", args[1], E_INVALIDARG,
         "dialog-select: the list has " + std::to_string(count) + " items");
    return true;
  }
  ::SendMessage(control, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  ::SendMessage(dialog, WM_COMMAND,
                MAKELONG(static_cast<WORD>(id), static_cast<WORD>(CBN_SELCHANGE)),
                reinterpret_cast<LPARAM>(control));
  // Read after the dialog has handled the change, so any text its handler put there is what gets
  // printed.
  std::string text;
  CWnd::FromHandle(control)->GetWindowText(text);
  out_ << "{\"dialog-select\":" << id << ",\"index\":" << index << ",\"text\":" << JsonString(text)
       << "}" << std::endl;
  return true;
}

}  // namespace host
