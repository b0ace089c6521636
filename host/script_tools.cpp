// The script's lines for popup menus, held mouse buttons and other top-level windows, and the
// idle hook through which the script drives nested loops.

#include <strings.h>

#include <cstdlib>
#include <thread>

#include "host/json_writer.h"
#include "host/script_runner.h"
#include "platform/controls/tooltip.h"
#include "platform/dialogs/dialog.h"
#include "platform/window/input.h"
#include "platform/window/message_queue.h"

namespace host {

namespace {

// Only the style bit decides, so dialogs and popup windows that have an owner still count as
// top-level.
bool IsTopLevel(HWND window) {
  return (GetWindowLong(window, GWL_STYLE) & static_cast<LONG>(WS_CHILD)) == 0;
}

// The newest visible top-level window of this thread other than `frame`.
HWND NewestOtherTopLevel(HWND frame) {
  HWND newest = nullptr;
  for (HWND window : WindowsOfThread(GetCurrentThreadId())) {
    // There is no early exit: a later match replaces an earlier one, so "newest" rests on
    // WindowsOfThread listing windows in the order they were made.
    if (window != frame && IsTopLevel(window) && IsWindowVisible(window)) newest = window;
  }
  return newest;
}

// Matches a whole title with case, or a class name without it. Hidden windows match too, so a
// caller that needs a visible one checks for itself. Of several matches the last listed wins.
HWND FindTopLevelByName(const std::string& name) {
  HWND found = nullptr;
  for (HWND window : WindowsOfThread(GetCurrentThreadId())) {
    if (!IsTopLevel(window)) continue;
    char text[256] = {};
    char class_name[256] = {};
    GetWindowTextA(window, text, sizeof text);
    GetClassName(window, class_name, sizeof class_name);
    if (name == text || strcasecmp(name.c_str(), class_name) == 0) found = window;
  }
  return found;
}

}  // namespace

ScriptRunner::~ScriptRunner() { platform::SetMenuHook(nullptr); }

void ScriptRunner::PumpOrDefer(std::chrono::milliseconds duration) {
  // A line run from a nested loop leaves its messages to that loop.
  if (feed_->hook_depth > 0) return;
  pump_(duration);
}

// Returning true keeps the nested loop going and false cancels it. A call runs at most one script
// line, so the loop can handle the messages of one line before the next is read.
bool ScriptRunner::IdleStep() {
  if (Stopping()) return false;
  // On a screen this shows the pictures and takes the screen's input for a moment; false
  // without a screen.
  const auto screen_turn = [this] {
    return feed_->idle_without_script && feed_->idle_without_script();
  };
  if (std::chrono::steady_clock::now() < feed_->hook_wait_until) {
    // A `wait` from inside the loop: let the loop handle what arrives meanwhile, the screen's
    // input too when there is a screen.
    if (!screen_turn()) MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    return true;
  }
  std::string line;
  // Without an input the script counts as ended, so a loop entered outside a Run is not left
  // waiting for lines.
  const ScriptInput::Next next =
      feed_->input != nullptr ? feed_->input->TryLine(&line) : ScriptInput::Next::kEnd;
  if (next == ScriptInput::Next::kNotYet) {
    // No line yet: the loop goes on handling messages; the line's arrival wakes it.
    if (!screen_turn()) MsgWaitForMultipleObjects(0, nullptr, FALSE, 1000, QS_ALLINPUT);
    return true;
  }
  if (next == ScriptInput::Next::kEnd) {
    if (screen_turn()) return true;
    out_ << "{\"nested-loop\":\"cancelled\",\"reason\":\"no script lines left\"}" << std::endl;
    return false;
  }
  // A count rather than a flag, because the line may itself open another nested loop whose hook
  // comes back here.
  ++feed_->hook_depth;
  // The line goes through the feed's runner rather than this object's RunLine, since with a shared
  // feed it may be meant for another runner. The number is raised first, so the first line read is
  // 1.
  const bool going = feed_->run_line(line, ++feed_->line_number);
  --feed_->hook_depth;
  if (!going) {
    // The return value ends only this loop; the flag in the feed carries the quit to the code
    // around it.
    feed_->quit = true;
    return false;
  }
  return true;
}

bool ScriptRunner::AimedWindow(const char* command, std::vector<std::string>* words,
                               size_t plain_count, HWND* window) {
  *window = window_ != nullptr ? window_->Handle() : nullptr;
  // For `click 10 20 menu` with a plain_count of 2, the third word is taken off and looked up,
  // leaving just the coordinates for the caller to parse. With two words or fewer the frame
  // stands, which may be null.
  if (words->size() <= plain_count) return true;
  const std::string name = words->back();
  words->pop_back();
  // The frame is the default target, also before it is made.
  if (name == "frame") return true;
  HWND found = nullptr;
  if (name == "menu") {
    found = platform::OpenMenuWindow();
  } else if (name == "dialog") {
    // The newest dialog shown.
    for (CDialog* dialog : CDialog::OpenDialogs()) {
      if (dialog->IsWindowVisible()) found = dialog->GetSafeHwnd();
    }
  } else if (name == "tooltip") {
    found = FindTopLevelByName(TOOLTIPS_CLASS);
    // The lookup by name also finds hidden windows, and a tooltip that is not showing must count
    // as absent.
    if (found != nullptr && !IsWindowVisible(found)) found = nullptr;
  } else if (name == "top") {
    // *window still holds the frame here, which is what keeps the frame out of the search.
    found = NewestOtherTopLevel(*window);
  } else {
    found = FindTopLevelByName(name);
  }
  if (found == nullptr) {
    err_ << "controlhost: line " << line_number_ << ": " << command << ": no window \"" << name
         << "\"" << std::endl;
    ++errors_;
    return false;
  }
  *window = found;
  return true;
}

void ScriptRunner::OnMenu(HWND menu_window, const std::vector<platform::OpenMenuItem>& items,
                          UINT chosen) {
  // A null window means the menu has closed; `chosen` is used only in this case and `items` only
  // in the other.
  if (menu_window == nullptr) {
    out_ << "{\"menu-closed\":{\"chosen\":" << chosen << "}}" << std::endl;
    return;
  }
  std::string line = "{\"menu\":{\"items\":[";
  for (size_t i = 0; i < items.size(); ++i) {
    const platform::OpenMenuItem& item = items[i];
    if (i > 0) line += ",";
    line += "{\"id\":" + std::to_string(item.id) + ",\"text\":" + JsonString(item.text) +
            ",\"checked\":" + (item.checked ? "true" : "false") +
            ",\"grayed\":" + (item.grayed ? "true" : "false") +
            ",\"owner_drawn\":" + (item.owner_drawn ? "true" : "false") +
            ",\"separator\":" + (item.separator ? "true" : "false") + "}";
  }
  line += "]}}";
  out_ << line << std::endl;
}

bool ScriptRunner::MenuChoose(const std::vector<std::string>& args) {
  const std::string& wanted = args[0];
  char* end = nullptr;
  const long id = std::strtol(wanted.c_str(), &end, 10);
  // "12" is an id, while "12a", "70000" and an empty word are looked up as item text. An
  // overflowing number is clamped by strtol, fails the range test and becomes text too. Menu
  // command ids fit in 16 bits, hence the upper limit.
  const bool by_number = !wanted.empty() && *end == 0 && id >= 0 && id <= 0xFFFF;
  const BOOL chosen = by_number ? platform::ChooseOpenMenuItem(static_cast<UINT>(id))
                                : platform::ChooseOpenMenuItemByText(wanted);
  if (!chosen) {
    err_ << "controlhost: line " << line_number_ << ": menu-choose: "
         << (platform::OpenMenuWindow() == nullptr ? "no menu is open"
                                                   : "no enabled item \"" + wanted + "\"")
         << std::endl;
    ++errors_;
    // The failure is already counted; false would mean quit and end the script.
    return true;
  }
  out_ << "{\"menu-choose\":" << JsonString(wanted) << "}" << std::endl;
  return true;
}

bool ScriptRunner::MenuCancel(const std::vector<std::string>& /*args*/) {
  if (!EndMenu()) {
    err_ << "controlhost: line " << line_number_ << ": menu-cancel: no menu is open" << std::endl;
    ++errors_;
    return true;
  }
  out_ << "{\"menu-cancel\":true}" << std::endl;
  return true;
}

bool ScriptRunner::PressOrRelease(const char* command, const std::vector<std::string>& args,
                                  bool down) {
  const std::string& button = args[0];
  UINT message = 0;
  if (button == "left") {
    message = down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
  } else if (button == "right") {
    message = down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
  } else if (button == "middle") {
    message = down ? WM_MBUTTONDOWN : WM_MBUTTONUP;
  } else {
    err_ << "controlhost: line " << line_number_ << ": " << command << ": unknown button \""
         << button << "\" (left, right or middle)" << std::endl;
    ++errors_;
    return true;
  }
  // Dropping the button puts X and Y first, where MouseSequence reads them: `press left 10 20
  // menu` becomes `10 20 menu`, and AimedWindow then removes `menu`.
  std::vector<std::string> rest(args.begin() + 1, args.end());
  HWND target = nullptr;
  if (!NeedWindow(command) || !AimedWindow(command, &rest, 2, &target)) return true;
  return MouseSequence(command, rest, {message}, 0, target);
}

bool ScriptRunner::Press(const std::vector<std::string>& args) {
  return PressOrRelease("press", args, true);
}

bool ScriptRunner::Release(const std::vector<std::string>& args) {
  return PressOrRelease("release", args, false);
}

}  // namespace host
