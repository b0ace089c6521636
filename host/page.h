#pragma once
// A page of several controls in one container: each control has a name and its own child
// window of one frame, laid out in a grid or where the script places it. Script lines
// address a control as "NAME: LINE"; a line without a name goes to the only control of a
// one-control page, and otherwise to the page itself (its size, screenshot, input, waits).
// Every result and event line of a control carries its name ("control":"NAME").
//
// The page file lists the controls, one line each, and may set the grid:
//
//   control NAME PROGID [PARAM=VALUE]...
//   columns N                 (default: the smallest N with N * N >= the number of controls)
//   cell WIDTH HEIGHT         (a grid cell's size; default 640 x 480)
//
// The page's own script line `place NAME X Y WIDTH HEIGHT` takes a control out of the grid
// and puts it at that rectangle of the page.
//
// Threads: the UI thread only.

#include <chrono>
#include <functional>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/control_site.h"
#include "host/host_window.h"
#include "host/script_runner.h"

namespace host {

// One control of a page as the command line or the page file names it.
struct PageControl {
  std::string name;
  std::string progid;
  std::vector<std::pair<std::string, std::string>> params;
};

struct PageGrid {
  int columns = 0;  // 0: chosen by the number of controls
  int cell_width = 640;
  int cell_height = 480;
};

// A control's name: 1 to 32 letters, digits, '_' or '-'.
bool ValidControlName(std::string_view name);

// Reads a page file (format above), adding to *controls and *grid. False with *error set
// (naming the line) on a line it does not understand.
[[nodiscard]] bool ReadPageFile(std::istream& in, std::vector<PageControl>* controls,
                                PageGrid* grid, std::string* error);

// Checks a page's controls: at least one, valid names, no name twice.
[[nodiscard]] bool CheckPageControls(const std::vector<PageControl>& controls, std::string* error);

// Where grid cell `index` of `count` lies on the page.
RECT GridCellRect(const PageGrid& grid, size_t count, size_t index);
// The page size that holds `count` grid cells at the grid's cell size.
void GridPageSize(const PageGrid& grid, size_t count, int* width, int* height);

// Writes whole lines to `target`, each with `insert` put after `after` at its start (or at
// its very start when the line does not begin with `after`). Lines are passed on when
// flushed, so the lines of several such streams on one target never mix.
class NamedLineStream : public std::ostream {
 public:
  NamedLineStream(std::ostream& target, std::string after, std::string insert);
  ~NamedLineStream() override;

 private:
  class Buffer;
  std::unique_ptr<Buffer> buffer_;
};

// The page's frame: the controls' windows in one frame window. As a HostWindow it is the
// whole page (its size re-lays the grid, its screenshot is the page).
class PageWindow final : public FrameWindow {
 public:
  PageWindow(std::vector<ControlSite*> sites, const PageGrid& grid);

  // Whether Realize shows the page on screen as well.
  void ShowOnScreen(bool on_screen);
  // Sizes the page; the grid's cells share the new size.
  bool Resize(int width, int height, std::string* error) override;
  void FollowControlSize() override {}
  // Takes control `index` out of the grid and puts it at `rect` (before the window exists:
  // where it will be made).
  bool Place(size_t index, const RECT& rect, std::string* error);
  // The rectangle of control `index` on the page.
  RECT ControlRect(size_t index) const;
  // Writes one control's window as the user sees it.
  bool ControlScreenshot(size_t index, const std::string& path, std::string* error);
  // Gives control `index` the keyboard focus.
  void FocusControl(size_t index);

 protected:
  bool MakeControls(HWND frame, int width, int height, std::string* error) override;
  bool PlaceControls(int width, int height, std::string* error) override;

 private:
  std::vector<ControlSite*> sites_;
  PageGrid grid_;
  std::vector<bool> placed_;
  std::vector<RECT> rects_;
  std::vector<HWND> holders_;  // each control's parent window, in the frame
};

// The window one control's script lines act on: its own part of the page. Its size and
// mouse coordinates are the control's own.
class PageControlWindow final : public HostWindow {
 public:
  PageControlWindow(PageWindow& page, size_t index) : page_(page), index_(index) {}
  bool Realize(std::string* error) override { return page_.Realize(error); }
  bool Resize(int width, int height, std::string* error) override;
  bool Screenshot(const std::string& path, std::string* error) override;
  bool Mouse(UINT message, int x, int y, short wheel_delta, std::string* error) override;
  bool Key(const std::string& name, std::string* error) override;

 private:
  PageWindow& page_;
  size_t index_;
};

// Runs a page's script: each line to the control it names, or to the page.
class PageScript {
 public:
  PageScript(std::vector<PageControl> controls, const PageGrid& grid, std::ostream& out,
             std::ostream& err, ScriptRunner::Pump pump);
  ~PageScript();

  // Creates every control and loads its parameters; false (reported on `err`) when one fails.
  bool CreateControls();
  PageWindow& window() { return *window_; }
  // Runs every line until the end or "quit", also while a nested loop runs, and the message
  // loop while no line is ready. Returns false after "quit" or when the run is to end.
  bool Run(ScriptInput& script);
  bool Run(std::istream& script);
  // Runs one line; false when it was "quit".
  bool RunLine(const std::string& line, int line_number);
  void Wait(std::chrono::milliseconds duration) { page_runner_->Wait(duration); }
  // ScriptRunner::SetPumpSlice for the page's lines and every control's.
  void SetPumpSlice(std::chrono::milliseconds slice);
  // ScriptRunner::SetIdleWithoutScript for the page's nested loops.
  void SetIdleWithoutScript(std::function<bool()> idle);
  // Failed lines of the page and of every control.
  int errors() const;
  // Closes every control, then the frame.
  void Close();

 private:
  struct Member;
  bool PlaceCommand(const std::vector<std::string>& words, int line_number);
  void Fail(int line_number, const std::string& message);

  std::vector<std::unique_ptr<Member>> members_;
  std::ostream& out_;
  std::ostream& err_;
  std::unique_ptr<PageWindow> window_;
  // The page's own lines run here; its site has no control, so only window and time
  // commands are passed to it.
  std::unique_ptr<ControlSite> no_control_;
  std::unique_ptr<ScriptRunner> page_runner_;
  int errors_ = 0;
};

}  // namespace host
