#include "host/page.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <set>
#include <streambuf>

#include "host/json_writer.h"
#include "platform/gdi/gdi.h"
#include "platform/window/input.h"
#include "platform/window/window.h"

namespace host {

namespace {

constexpr size_t kMaxNameLength = 32;
constexpr int kMaxSide = 16384;
constexpr size_t kMaxControls = 64;

// The page's own lines: window and time commands. Everything else names a control.
constexpr std::string_view kPageCommands[] = {"size",   "screenshot", "click", "dblclick",
                                              "rclick", "move",       "wheel", "key",
                                              "wait",   "tick",       "quit"};

// Each control's window sits in a holder window of its own at the control's place, as in a
// page where every control has its own site: a control that places itself at its parent's
// client origin, or sizes itself to its parent's client area, stays in its own part.
constexpr char kHolderClass[] = "ControlHostHolder";

bool RegisterHolderClass() {
  WNDCLASS existing{};
  if (GetClassInfo(nullptr, kHolderClass, &existing)) return true;
  WNDCLASS holder_class{};
  holder_class.lpfnWndProc = &DefWindowProc;
  holder_class.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  holder_class.lpszClassName = kHolderClass;
  return RegisterClass(&holder_class) != 0;
}

RECT Origin(const RECT& rect) { return RECT{0, 0, rect.right - rect.left, rect.bottom - rect.top}; }

bool ParseInteger(const std::string& text, int low, int high, int* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const long parsed = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || *end != 0 || parsed < low || parsed > high) return false;
  *value = static_cast<int>(parsed);
  return true;
}

int Columns(const PageGrid& grid, size_t count) {
  if (grid.columns > 0) return grid.columns;
  int columns = 1;
  while (static_cast<size_t>(columns) * static_cast<size_t>(columns) < count) ++columns;
  return columns;
}

// "NAME:" at the start of a line: the name and where the rest begins; false without one.
bool SplitAddress(const std::string& line, std::string* name, size_t* rest) {
  size_t start = line.find_first_not_of(" \t");
  if (start == std::string::npos) return false;
  size_t end = line.find_first_of(" \t", start);
  if (end == std::string::npos) end = line.size();
  if (end - start < 2 || line[end - 1] != ':') return false;
  *name = line.substr(start, end - 1 - start);
  *rest = end;
  return true;
}

}  // namespace

bool ValidControlName(std::string_view name) {
  if (name.empty() || name.size() > kMaxNameLength) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
  });
}

bool ReadPageFile(std::istream& in, std::vector<PageControl>* controls, PageGrid* grid,
                  std::string* error) {
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    std::vector<std::string> words;
    std::string why;
    const std::string at = "page line " + std::to_string(number) + ": ";
    if (!SplitScriptLine(line, &words, &why)) {
      *error = at + why;
      return false;
    }
    if (words.empty() || words[0][0] == '#') continue;
    if (words[0] == "control" && words.size() >= 3) {
      PageControl control{.name = words[1], .progid = words[2], .params = {}};
      for (size_t i = 3; i < words.size(); ++i) {
        const size_t equals = words[i].find('=');
        if (equals == std::string::npos || equals == 0) {
          *error = at + "a parameter is NAME=VALUE";
          return false;
        }
        control.params.emplace_back(words[i].substr(0, equals), words[i].substr(equals + 1));
      }
      controls->push_back(std::move(control));
    } else if (words[0] == "columns" && words.size() == 2) {
      if (!ParseInteger(words[1], 1, static_cast<int>(kMaxControls), &grid->columns)) {
        *error = at + "columns takes a number from 1 to 64";
        return false;
      }
    } else if (words[0] == "cell" && words.size() == 3) {
      if (!ParseInteger(words[1], 1, kMaxSide, &grid->cell_width) ||
          !ParseInteger(words[2], 1, kMaxSide, &grid->cell_height)) {
        *error = at + "cell takes a width and a height";
        return false;
      }
    } else {
      *error = at + "not understood (control NAME PROGID [PARAM=VALUE]..., columns N, cell W H)";
      return false;
    }
  }
  return true;
}

bool CheckPageControls(const std::vector<PageControl>& controls, std::string* error) {
  if (controls.empty()) {
    *error = "the page has no control";
    return false;
  }
  if (controls.size() > kMaxControls) {
    *error = "a page holds at most 64 controls";
    return false;
  }
  std::set<std::string> names;
  for (const PageControl& control : controls) {
    if (!ValidControlName(control.name)) {
      *error = "bad control name \"" + control.name + "\" (letters, digits, '_' and '-')";
      return false;
    }
    if (!names.insert(control.name).second) {
      *error = "two controls are named \"" + control.name + "\"";
      return false;
    }
  }
  return true;
}

RECT GridCellRect(const PageGrid& grid, size_t count, size_t index) {
  const int columns = Columns(grid, count);
  const int column = static_cast<int>(index % static_cast<size_t>(columns));
  const int row = static_cast<int>(index / static_cast<size_t>(columns));
  const int left = column * grid.cell_width;
  const int top = row * grid.cell_height;
  return RECT{left, top, left + grid.cell_width, top + grid.cell_height};
}

void GridPageSize(const PageGrid& grid, size_t count, int* width, int* height) {
  const size_t columns = static_cast<size_t>(Columns(grid, count));
  const size_t rows = std::max<size_t>(1, (count + columns - 1) / columns);
  *width = static_cast<int>(std::min<size_t>(columns * grid.cell_width, kMaxSide));
  *height = static_cast<int>(std::min<size_t>(rows * grid.cell_height, kMaxSide));
}

// ---------------------------------------------------------------------------------------

class NamedLineStream::Buffer final : public std::streambuf {
 public:
  Buffer(std::ostream& target, std::string after, std::string insert)
      : target_(target), after_(std::move(after)), insert_(std::move(insert)) {}

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char character = traits_type::to_char_type(c);
    if (character != '\n') {
      line_.push_back(character);
      return c;
    }
    if (line_.rfind(after_, 0) == 0) {
      line_.insert(after_.size(), insert_);
    } else {
      line_.insert(0, insert_);
    }
    target_ << line_ << '\n';
    line_.clear();
    return c;
  }
  int sync() override {
    target_.flush();
    return 0;
  }

 private:
  std::ostream& target_;
  std::string after_;
  std::string insert_;
  std::string line_;
};

NamedLineStream::NamedLineStream(std::ostream& target, std::string after, std::string insert)
    : std::ostream(nullptr),
      buffer_(std::make_unique<Buffer>(target, std::move(after), std::move(insert))) {
  rdbuf(buffer_.get());
}

NamedLineStream::~NamedLineStream() { rdbuf(nullptr); }

// ---------------------------------------------------------------------------------------

PageWindow::PageWindow(std::vector<ControlSite*> sites, const PageGrid& grid)
    : sites_(std::move(sites)),
      grid_(grid),
      placed_(sites_.size(), false),
      rects_(sites_.size(), RECT{0, 0, 0, 0}) {
  int width = 0;
  int height = 0;
  GridPageSize(grid_, sites_.size(), &width, &height);
  Open(sites_.empty() ? nullptr : sites_[0], width, height, false);
}

RECT PageWindow::ControlRect(size_t index) const {
  if (placed_[index]) return rects_[index];
  return GridCellRect(grid_, sites_.size(), index);
}

bool PageWindow::Place(size_t index, const RECT& rect, std::string* error) {
  if (rect.left < 0 || rect.top < 0 || rect.right <= rect.left || rect.bottom <= rect.top ||
      rect.right > kMaxSide || rect.bottom > kMaxSide) {
    *error = "rectangle out of range";
    return false;
  }
  placed_[index] = true;
  rects_[index] = rect;
  // The page grows to hold the control; the grid's cells keep their size.
  const int width = std::max<int>(this->width(), rect.right);
  const int height = std::max<int>(this->height(), rect.bottom);
  if (width != this->width() || height != this->height()) {
    return FrameWindow::Resize(width, height, error);
  }
  return PlaceControls(width, height, error);
}

void PageWindow::ShowOnScreen(bool on_screen) {
  Open(sites_.empty() ? nullptr : sites_[0], width(), height(), on_screen);
}

bool PageWindow::Resize(int width, int height, std::string* error) {
  if (width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide) {
    const size_t count = sites_.size();
    const int columns = Columns(grid_, count);
    const int rows =
        static_cast<int>((count + static_cast<size_t>(columns) - 1) / static_cast<size_t>(columns));
    grid_.cell_width = std::max(1, width / columns);
    grid_.cell_height = std::max(1, height / std::max(1, rows));
  }
  return FrameWindow::Resize(width, height, error);
}

bool PageWindow::MakeControls(HWND frame, int /*width*/, int /*height*/, std::string* error) {
  if (!RegisterHolderClass()) {
    *error = "cannot register the control holders' window class";
    return false;
  }
  for (size_t i = 0; i < sites_.size(); ++i) {
    const RECT at = ControlRect(i);
    HWND holder = CreateWindowEx(0, kHolderClass, "", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN,
                                 at.left, at.top, at.right - at.left, at.bottom - at.top, frame,
                                 nullptr, nullptr, nullptr);
    if (holder == nullptr) {
      *error = "cannot make a control's holder window";
      return false;
    }
    holders_.push_back(holder);
    if (FAILED(sites_[i]->CreateWindowIn(holder, Origin(at), error))) return false;
  }
  FocusControl(0);
  return true;
}

bool PageWindow::PlaceControls(int /*width*/, int /*height*/, std::string* error) {
  if (!realized()) return true;
  for (size_t i = 0; i < sites_.size() && i < holders_.size(); ++i) {
    const RECT at = ControlRect(i);
    MoveWindow(holders_[i], at.left, at.top, at.right - at.left, at.bottom - at.top, TRUE);
    if (FAILED(sites_[i]->SetRect(Origin(at), error))) return false;
  }
  return true;
}

bool PageWindow::ControlScreenshot(size_t index, const std::string& path, std::string* error) {
  if (!Realize(error)) return false;
  std::vector<uint32_t> pixels;
  int width = 0;
  int height = 0;
  const HWND window = sites_[index]->window();
  if (window == nullptr || !platform::ComposeWindow(window, &pixels, &width, &height)) {
    *error = "no window to take";
    return false;
  }
  return WritePng(path, pixels.data(), width, height, error);
}

void PageWindow::FocusControl(size_t index) {
  if (index < sites_.size() && sites_[index]->window() != nullptr) {
    SetFocus(sites_[index]->window());
  }
}

// ---------------------------------------------------------------------------------------

bool PageControlWindow::Resize(int width, int height, std::string* error) {
  const RECT at = page_.ControlRect(index_);
  return page_.Place(index_, RECT{at.left, at.top, at.left + width, at.top + height}, error);
}

bool PageControlWindow::Screenshot(const std::string& path, std::string* error) {
  return page_.ControlScreenshot(index_, path, error);
}

bool PageControlWindow::Mouse(UINT message, int x, int y, short wheel_delta, std::string* error) {
  const RECT at = page_.ControlRect(index_);
  if (x < 0 || y < 0 || x >= at.right - at.left || y >= at.bottom - at.top) {
    *error = "outside the control";
    return false;
  }
  return page_.Mouse(message, at.left + x, at.top + y, wheel_delta, error);
}

bool PageControlWindow::Key(const std::string& name, std::string* error) {
  if (!page_.Realize(error)) return false;
  page_.FocusControl(index_);
  return page_.Key(name, error);
}

// ---------------------------------------------------------------------------------------

struct PageScript::Member {
  Member(PageControl c, std::ostream& out, std::ostream& err)
      : control(std::move(c)),
        named_out(out, "{", "\"control\":" + JsonString(control.name) + ","),
        named_err(err, "controlhost: ", control.name + ": ") {}

  PageControl control;
  NamedLineStream named_out;
  NamedLineStream named_err;
  std::unique_ptr<ControlSite> site;
  std::unique_ptr<PageControlWindow> window;
  std::unique_ptr<ScriptRunner> runner;
};

PageScript::PageScript(std::vector<PageControl> controls, const PageGrid& grid, std::ostream& out,
                       std::ostream& err, ScriptRunner::Pump pump)
    : out_(out), err_(err) {
  std::vector<ControlSite*> sites;
  for (PageControl& control : controls) {
    auto member = std::make_unique<Member>(std::move(control), out, err);
    Member* raw = member.get();
    member->site = std::make_unique<ControlSite>(
        [raw](const std::string& name, std::span<const VARIANT> args) {
          if (raw->runner != nullptr) raw->runner->OnEvent(name, args);
        });
    sites.push_back(member->site.get());
    members_.push_back(std::move(member));
  }
  window_ = std::make_unique<PageWindow>(std::move(sites), grid);
  for (size_t i = 0; i < members_.size(); ++i) {
    Member& member = *members_[i];
    member.runner =
        std::make_unique<ScriptRunner>(*member.site, member.named_out, member.named_err, pump);
    // The only control of a page is the page: its size and screenshot are the page's.
    if (members_.size() == 1) {
      member.runner->SetWindow(window_.get());
    } else {
      member.window = std::make_unique<PageControlWindow>(*window_, i);
      member.runner->SetWindow(member.window.get());
    }
  }
  no_control_ = std::make_unique<ControlSite>(nullptr);
  page_runner_ = std::make_unique<ScriptRunner>(*no_control_, out, err, std::move(pump));
  page_runner_->SetWindow(window_.get());
  // One script for the whole page: the controls' lines come from the page's feed, also when a
  // nested loop reads them.
  for (auto& member : members_) member->runner->ShareFeed(*page_runner_);
}

PageScript::~PageScript() { Close(); }

bool PageScript::CreateControls() {
  for (auto& member : members_) {
    std::string error;
    std::vector<std::string> unread;
    if (FAILED(member->site->Create(member->control.progid, &error)) ||
        FAILED(member->site->LoadParams(member->control.params, &error, &unread))) {
      err_ << "controlhost: " << member->control.name << ": " << error << std::endl;
      return false;
    }
    for (const std::string& name : unread) {
      err_ << "controlhost: " << member->control.name << ": "
           << UnreadParameterText(member->control.progid, name) << std::endl;
    }
  }
  return true;
}

bool PageScript::Run(ScriptInput& script) {
  return page_runner_->Run(script, [this](const std::string& line, int line_number) {
    return RunLine(line, line_number);
  });
}

bool PageScript::Run(std::istream& script) {
  ScriptInput input(script);
  return Run(input);
}

void PageScript::SetIdleWithoutScript(std::function<bool()> idle) {
  page_runner_->SetIdleWithoutScript(std::move(idle));
}

void PageScript::Fail(int line_number, const std::string& message) {
  err_ << "controlhost: line " << line_number << ": " << message << std::endl;
  ++errors_;
}

bool PageScript::RunLine(const std::string& line, int line_number) {
  std::string name;
  size_t rest = 0;
  if (SplitAddress(line, &name, &rest)) {
    for (auto& member : members_) {
      if (member->control.name == name)
        return member->runner->RunLine(line.substr(rest), line_number);
    }
    Fail(line_number, "no control is named \"" + name + "\"");
    return true;
  }
  std::vector<std::string> words;
  std::string error;
  if (!SplitScriptLine(line, &words, &error) || words.empty() || words[0][0] == '#') {
    // Comments, blank lines and broken quotes are the page runner's to skip or report.
    return page_runner_->RunLine(line, line_number);
  }
  if (words[0] == "place") return PlaceCommand(words, line_number);
  if (members_.size() == 1) return members_[0]->runner->RunLine(line, line_number);
  if (std::find(std::begin(kPageCommands), std::end(kPageCommands), words[0]) !=
      std::end(kPageCommands)) {
    return page_runner_->RunLine(line, line_number);
  }
  Fail(line_number, words[0] + ": say which control it is for (NAME: " + words[0] + " ...)");
  return true;
}

bool PageScript::PlaceCommand(const std::vector<std::string>& words, int line_number) {
  if (words.size() != 6) {
    Fail(line_number, "place: wants NAME X Y WIDTH HEIGHT");
    return true;
  }
  size_t index = members_.size();
  for (size_t i = 0; i < members_.size(); ++i) {
    if (members_[i]->control.name == words[1]) index = i;
  }
  if (index == members_.size()) {
    Fail(line_number, "place: no control is named \"" + words[1] + "\"");
    return true;
  }
  int values[4] = {0, 0, 0, 0};
  for (int i = 0; i < 4; ++i) {
    if (!ParseInteger(words[2 + i], 0, kMaxSide, &values[i])) {
      Fail(line_number, "place: bad number \"" + words[2 + i] + "\"");
      return true;
    }
  }
  const RECT rect{values[0], values[1], values[0] + values[2], values[1] + values[3]};
  std::string error;
  if (!window_->Place(index, rect, &error)) {
    Fail(line_number, "place: " + error);
    return true;
  }
  out_ << "{\"control\":" << JsonString(words[1]) << ",\"place\":[" << values[0] << "," << values[1]
       << "," << values[2] << "," << values[3] << "]}" << std::endl;
  return true;
}

void PageScript::SetPumpSlice(std::chrono::milliseconds slice) {
  page_runner_->SetPumpSlice(slice);
  for (auto& member : members_) member->runner->SetPumpSlice(slice);
}

int PageScript::errors() const {
  int total = errors_ + page_runner_->errors();
  for (const auto& member : members_) total += member->runner->errors();
  return total;
}

void PageScript::Close() {
  for (auto& member : members_) member->site->Close();
  if (window_ != nullptr) window_->Close();
}

}  // namespace host
