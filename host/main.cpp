// controlhost: the container. Registers and unregisters control libraries and runs a
// control by its ProgID, driven by a script.
//
//   controlhost register LIB
//   controlhost unregister LIB
//   controlhost version LIB
//   controlhost run PROGID [--param NAME=VALUE]... [--script FILE|-] [--headless]
//                          [--answer-messages ok|cancel|yes|no] [--answer-folder DIR]
//                          [--manual-clock] [--wall-clock YYYY-MM-DDTHH:MM:SS] [--for SECONDS]
//   controlhost page [--control NAME=PROGID]... [--page FILE] [--param NAME.PARAM=VALUE]...
//                    [--columns N] [--cell WIDTHxHEIGHT] and the options of run
//
// With a display (DISPLAY or WAYLAND_DISPLAY) and without --headless the control is shown in
// a window; without a script and --for, the run lasts until that window is closed.

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <SDL.h>

#include "host/control_site.h"
#include "host/host_window.h"
#include "host/json_writer.h"
#include "host/library_file.h"
#include "host/page.h"
#include "host/run_stop.h"
#include "host/script_input.h"
#include "host/script_runner.h"
#include "platform/com/creation.h"
#include "platform/controls/tooltip.h"
#include "platform/dialogs/dialog.h"
#include "platform/host_services/host_services.h"
#include "platform/registry/registry.h"
#include "platform/text/utf.h"
#include "platform/version/version_info.h"
#include "platform/window/clock.h"
#include "platform/window/menu.h"
#include "platform/window/message_queue.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr double kMaxRunSeconds = 24 * 3600;
constexpr int kDefaultWidth = 640;
constexpr int kDefaultHeight = 480;
// How long a waiting script line lets the message loop wait at a time. On a screen the
// screen's input is polled between waits; headless, only messages (which end a wait as they
// come) need handling, so a wait lasts as long as the line waits and the UI thread sleeps.
// Whether the screen is there is known only once the window is made (a script's first lines
// may run before): the pump itself shortens its waits while it is.
constexpr std::chrono::milliseconds kScreenPumpSlice{10};
constexpr std::chrono::milliseconds kHeadlessPumpSlice{60000};

void Usage(FILE* stream = stderr) {
  std::fprintf(stream,
               "usage: controlhost register LIB\n"
               "       controlhost unregister LIB\n"
               "       controlhost version LIB\n"
               "       controlhost run PROGID [--param NAME=VALUE]... [--script FILE|-]\n"
               "                      [--headless] [--answer-messages ok|cancel|yes|no]\n"
               "                      [--answer-folder DIR] [--manual-clock]\n"
               "                      [--wall-clock YYYY-MM-DDTHH:MM:SS] [--for SECONDS]\n"
               "       controlhost page [--control NAME=PROGID]... [--page FILE]\n"
               "                      [--param NAME.PARAM=VALUE]... [--columns N]\n"
               "                      [--cell WIDTHxHEIGHT] and the options of run\n"
               "       controlhost --help\n");
}

// Calls DllRegisterServer or DllUnregisterServer of a library and prints the result.
int RegisterLibrary(const char* verb, const char* export_name, const char* library) {
  char resolved[PATH_MAX];
  if (realpath(library, resolved) == nullptr) {
    std::fprintf(stderr, "controlhost: %s: cannot find %s\n", verb, library);
    return kExitFailed;
  }
  void* handle = dlopen(resolved, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    std::fprintf(stderr, "controlhost: %s: cannot load %s: %s\n", verb, resolved, dlerror());
    return kExitFailed;
  }
  auto entry = reinterpret_cast<DllRegisterServerFunction>(dlsym(handle, export_name));
  if (entry == nullptr) {
    std::fprintf(stderr, "controlhost: %s: %s has no %s\n", verb, resolved, export_name);
    dlclose(handle);
    return kExitFailed;
  }
  const std::string failure_before = RegistryWriteFailure();
  HRESULT hr = entry();
  std::printf("{\"%s\":%s,\"hr\":\"%s\"}\n", verb, host::JsonString(resolved).c_str(),
              host::HresultText(hr).c_str());
  std::fflush(stdout);
  dlclose(handle);
  if (FAILED(hr)) {
    // The library reports a failed registry write only as a code: the registry says where
    // and why.
    const std::string failure = RegistryWriteFailure();
    std::fprintf(stderr, "controlhost: %s %s failed with %s%s%s\n", verb, resolved,
                 host::HresultText(hr).c_str(),
                 failure != failure_before ? ": the registry's files: " : "",
                 failure != failure_before ? failure.c_str() : "");
    return kExitFailed;
  }
  return kExitOk;
}

// Prints a library's version block as one JSON line: its file and product versions, its first
// language and code page, and the standard texts it has in that language ("block": null for a
// library without one).
int PrintVersion(const char* library) {
  char resolved[PATH_MAX];
  if (realpath(library, resolved) == nullptr) {
    std::fprintf(stderr, "controlhost: version: cannot find %s\n", library);
    return kExitFailed;
  }
  // `"block":null` says that a control library has no version block; any other file is not
  // a control library at all.
  std::string why;
  if (!host::IsControlLibrary(resolved, &why)) {
    std::fprintf(stderr, "controlhost: version: %s is %s\n", resolved, why.c_str());
    return kExitFailed;
  }
  DWORD handle = 0;
  std::vector<uint8_t> block(GetFileVersionInfoSizeA(resolved, &handle));
  if (block.empty() ||
      !GetFileVersionInfoA(resolved, handle, static_cast<DWORD>(block.size()), block.data())) {
    std::printf("{\"version\":%s,\"block\":null}\n", host::JsonString(resolved).c_str());
    return kExitOk;
  }
  LPVOID value = nullptr;
  UINT length = 0;
  VS_FIXEDFILEINFO fixed{};
  if (VerQueryValueW(block.data(), u"\\", &value, &length) && length == sizeof fixed) {
    std::memcpy(&fixed, value, sizeof fixed);
  }
  const auto dotted = [](DWORD most, DWORD least) {
    return std::to_string(most >> 16) + "." + std::to_string(most & 0xFFFF) + "." +
           std::to_string(least >> 16) + "." + std::to_string(least & 0xFFFF);
  };
  WORD language = 0;
  WORD code_page = 0;
  if (VerQueryValueW(block.data(), u"\\VarFileInfo\\Translation", &value, &length) && length >= 4) {
    const auto* pair = static_cast<const uint8_t*>(value);
    language = static_cast<WORD>(pair[0] | pair[1] << 8);
    code_page = static_cast<WORD>(pair[2] | pair[3] << 8);
  }
  char table[16];
  std::snprintf(table, sizeof table, "%04X%04X", language, code_page);
  std::string line = "{\"version\":" + host::JsonString(resolved) + ",\"file_version\":" +
                     host::JsonString(dotted(fixed.dwFileVersionMS, fixed.dwFileVersionLS)) +
                     ",\"product_version\":" +
                     host::JsonString(dotted(fixed.dwProductVersionMS, fixed.dwProductVersionLS));
  char language_text[16];
  std::snprintf(language_text, sizeof language_text, "0x%04X", language);
  line += ",\"language\":" + host::JsonString(language_text) +
          ",\"code_page\":" + std::to_string(code_page) + ",\"strings\":{";
  static constexpr const char* kNames[] = {
      "Comments",       "CompanyName",     "FileDescription", "FileVersion",      "InternalName",
      "LegalCopyright", "LegalTrademarks", "OLESelfRegister", "OriginalFilename", "PrivateBuild",
      "ProductName",    "ProductVersion",  "SpecialBuild"};
  bool first = true;
  for (const char* name : kNames) {
    const std::u16string path =
        u"\\StringFileInfo\\" + platform::Utf8ToUtf16(table) + u"\\" + platform::Utf8ToUtf16(name);
    if (!VerQueryValueW(block.data(), path.c_str(), &value, &length) || length == 0) continue;
    const std::u16string_view text(static_cast<const char16_t*>(value), length - 1);
    line += std::string(first ? "" : ",") + host::JsonString(name) + ":" +
            host::JsonString(platform::Utf16ToUtf8(text));
    first = false;
  }
  line += "}}";
  std::printf("%s\n", line.c_str());
  return kExitOk;
}

struct RunOptions {
  std::string progid;
  std::vector<std::pair<std::string, std::string>> params;
  std::string script;  // "" none, "-" standard input
  bool headless = false;
  std::string answer_messages = "ok";  // how message boxes are answered without a screen
  std::string answer_folder;           // the folder browser's answer; empty cancels
  bool manual_clock = false;
  bool wall_clock_fixed = false;
  time_t wall_clock = 0;  // local time, when fixed
  double for_seconds = 0;
  // A page of several controls (controlhost page).
  bool page = false;
  std::vector<host::PageControl> controls;
  std::string page_file;
  host::PageGrid grid;
};

// "2010-05-03T12:00:00" as local time.
bool ParseWallClock(const std::string& text, time_t* value) {
  struct tm fields {};
  char extra = 0;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &fields.tm_year, &fields.tm_mon,
                  &fields.tm_mday, &fields.tm_hour, &fields.tm_min, &fields.tm_sec, &extra) != 6) {
    return false;
  }
  if (fields.tm_mon < 1 || fields.tm_mon > 12 || fields.tm_mday < 1 || fields.tm_mday > 31 ||
      fields.tm_hour > 23 || fields.tm_min > 59 || fields.tm_sec > 60 || fields.tm_year < 1970) {
    return false;
  }
  fields.tm_year -= 1900;
  fields.tm_mon -= 1;
  fields.tm_isdst = -1;
  *value = mktime(&fields);
  return *value != static_cast<time_t>(-1);
}

// How the questions are answered without a screen; `answer` lines change it mid-script.
struct Answers {
  std::mutex lock;
  std::string messages;  // guarded by lock
  std::string folder;    // guarded by lock
  std::string save;      // guarded by lock; the file-save dialog's answer, empty cancels
};

// The options only a page takes; false when `option` is none of them or its value is bad.
bool ParsePageOption(const std::string& option, const std::function<bool(std::string*)>& next,
                     RunOptions* options) {
  std::string value;
  if (option == "--control") {
    if (!next(&value)) return false;
    const size_t equals = value.find('=');
    if (equals == std::string::npos || equals == 0 || equals + 1 == value.size()) {
      std::fprintf(stderr, "controlhost: --control wants NAME=PROGID\n");
      return false;
    }
    options->controls.push_back(
        {.name = value.substr(0, equals), .progid = value.substr(equals + 1), .params = {}});
    return true;
  }
  if (option == "--page") return next(&options->page_file);
  if (option == "--columns") {
    if (!next(&value)) return false;
    options->grid.columns = std::atoi(value.c_str());
    return options->grid.columns >= 1 && options->grid.columns <= 64;
  }
  if (option == "--cell") {
    if (!next(&value)) return false;
    int width = 0;
    int height = 0;
    char extra = 0;
    if (std::sscanf(value.c_str(), "%dx%d%c", &width, &height, &extra) != 2 || width < 1 ||
        height < 1 || width > 16384 || height > 16384) {
      std::fprintf(stderr, "controlhost: --cell wants WIDTHxHEIGHT\n");
      return false;
    }
    options->grid.cell_width = width;
    options->grid.cell_height = height;
    return true;
  }
  std::fprintf(stderr, "controlhost: unknown option %s\n", option.c_str());
  return false;
}

bool ParseRunOptions(int argc, char** argv, RunOptions* options) {
  options->page = std::strcmp(argv[1], "page") == 0;
  if (argc < 3 && !options->page) return false;
  if (!options->page) options->progid = argv[2];
  for (int i = options->page ? 2 : 3; i < argc; ++i) {
    std::string option = argv[i];
    auto next = [&](std::string* value) {
      if (i + 1 >= argc) return false;
      *value = argv[++i];
      return true;
    };
    std::string value;
    if (option == "--param") {
      if (!next(&value)) return false;
      size_t equals = value.find('=');
      if (equals == std::string::npos || equals == 0) {
        std::fprintf(stderr, "controlhost: --param wants NAME=VALUE\n");
        return false;
      }
      options->params.emplace_back(value.substr(0, equals), value.substr(equals + 1));
    } else if (option == "--script") {
      if (!next(&options->script)) return false;
    } else if (option == "--headless") {
      options->headless = true;
    } else if (option == "--answer-messages") {
      if (!next(&value)) return false;
      if (value != "ok" && value != "cancel" && value != "yes" && value != "no") {
        std::fprintf(stderr, "controlhost: --answer-messages takes ok, cancel, yes or no\n");
        return false;
      }
      options->answer_messages = value;
    } else if (option == "--answer-folder") {
      if (!next(&options->answer_folder)) return false;
    } else if (option == "--manual-clock") {
      options->manual_clock = true;
    } else if (option == "--wall-clock") {
      if (!next(&value) || !ParseWallClock(value, &options->wall_clock)) {
        std::fprintf(stderr, "controlhost: --wall-clock takes YYYY-MM-DDTHH:MM:SS\n");
        return false;
      }
      options->wall_clock_fixed = true;
    } else if (option == "--for") {
      if (!next(&value)) return false;
      char* end = nullptr;
      double seconds = std::strtod(value.c_str(), &end);
      if (end == value.c_str() || *end != 0 || !(seconds >= 0) || seconds > kMaxRunSeconds) {
        std::fprintf(stderr, "controlhost: --for takes a number of seconds\n");
        return false;
      }
      options->for_seconds = seconds;
    } else if (!options->page || !ParsePageOption(option, next, options)) {
      if (!options->page) std::fprintf(stderr, "controlhost: unknown option %s\n", option.c_str());
      return false;
    }
  }
  return true;
}

// Wakes the UI thread's message loop from another thread: a script line or a stop arrived.
// The UI thread's queue must exist already.
std::function<void()> WakeUiThread() {
  const DWORD ui_thread = GetCurrentThreadId();
  return [ui_thread] { PostThreadMessage(ui_thread, WM_NULL, 0, 0); };
}

// A pump's wait while the window is on a screen: short, so that the screen's input is taken.
std::chrono::milliseconds ScreenSlice(std::chrono::milliseconds duration,
                                      const host::FrameWindow& frame) {
  return frame.on_screen() ? std::min(duration, kScreenPumpSlice) : duration;
}

// Nested loops (popup menus, rectangle tracking, modal dialogs) go on with the screen's input
// once the script has no line for them, or when there is no script: true after a turn of the
// screen. False headless, once the user closed the frame (*quit_seen) or when the run is to end.
std::function<bool()> ScreenIdle(host::FrameWindow& frame, bool* quit_seen) {
  return [&frame, quit_seen] {
    if (!frame.on_screen() || *quit_seen || host::RunStopRequested()) return false;
    if (frame.PumpScreen()) {
      *quit_seen = true;
      return false;
    }
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    return true;
  };
}

// The exit status of a run: why it ended when a signal or a closed output ended it (said on
// the error stream), else whether any line failed.
int EndStatus(int stop_reason, int errors) {
  if (stop_reason != 0) {
    std::cerr << host::RunStopText(stop_reason) << std::endl;
    return host::RunStopExitStatus(stop_reason);
  }
  return errors == 0 ? kExitOk : kExitFailed;
}

// The UI thread's message loop, run while the script waits: it waits at most `duration`
// for a message, then handles every message that is there. Events the control fires from
// its window's handlers reach the script from here.
void PumpMessages(std::chrono::milliseconds duration, bool* quit_seen) {
  MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(duration.count()), QS_ALLINPUT);
  MSG message{};
  while (PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      *quit_seen = true;
      continue;
    }
    // The windows' own objects see their messages first, as in the framework's own loop
    // (dialog keys, tooltips relaying the mouse, double clicks turned into presses).
    if (CWnd::WalkPreTranslateTree(nullptr, &message)) continue;
    TranslateMessage(&message);
    DispatchMessage(&message);
  }
}

bool DisplayPresent() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 != nullptr && *x11 != 0) || (wayland != nullptr && *wayland != 0);
}

int AnswerFromPolicy(const std::string& policy, UINT type) {
  const UINT buttons = type & MB_TYPEMASK;
  const bool yes_no = buttons == MB_YESNO || buttons == MB_YESNOCANCEL;
  if (policy == "yes" || policy == "ok") return yes_no ? IDYES : IDOK;
  if (policy == "no") return yes_no ? IDNO : (buttons == MB_OK ? IDOK : IDCANCEL);
  // "cancel"
  if (buttons == MB_OK) return IDOK;
  return buttons == MB_YESNO ? IDNO : IDCANCEL;
}

const char* AnswerName(int answer) {
  switch (answer) {
    case IDCANCEL:
      return "cancel";
    case IDYES:
      return "yes";
    case IDNO:
      return "no";
    default:
      return "ok";
  }
}

// Message boxes: on screen when the control is shown, else by the policy; either way the
// question and its answer are printed as one JSON line.
void InstallAnswerers(std::shared_ptr<Answers> answers, const host::FrameWindow* frame) {
  platform::SetMessageBoxAnswerer([answers, frame](const platform::MessageBoxQuestion& question) {
    std::string policy;
    {
      std::lock_guard<std::mutex> hold(answers->lock);
      policy = answers->messages;
    }
    int answer = AnswerFromPolicy(policy, question.type);
    if (frame != nullptr && frame->on_screen()) {
      const UINT buttons = question.type & MB_TYPEMASK;
      std::vector<SDL_MessageBoxButtonData> choices;
      if (buttons == MB_YESNO || buttons == MB_YESNOCANCEL) {
        choices.push_back({SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, IDYES, "Yes"});
        choices.push_back({0, IDNO, "No"});
      } else {
        choices.push_back({SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, IDOK, "OK"});
      }
      if (buttons == MB_OKCANCEL || buttons == MB_YESNOCANCEL) {
        choices.push_back({SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IDCANCEL, "Cancel"});
      }
      SDL_MessageBoxData box{SDL_MESSAGEBOX_INFORMATION,
                             nullptr,
                             question.caption.c_str(),
                             question.text.c_str(),
                             static_cast<int>(choices.size()),
                             choices.data(),
                             nullptr};
      int chosen = 0;
      if (SDL_ShowMessageBox(&box, &chosen) == 0 && chosen > 0) answer = chosen;
    }
    std::cout << "{\"messagebox\":{\"text\":" << host::JsonString(question.text)
              << ",\"caption\":" << host::JsonString(question.caption) << ",\"answer\":\""
              << AnswerName(answer) << "\"}}" << std::endl;
    return answer;
  });
  platform::SetFolderAnswerer([answers](const std::string& title) {
    std::string folder;
    {
      std::lock_guard<std::mutex> hold(answers->lock);
      folder = answers->folder;
    }
    std::cout << "{\"folder\":{\"title\":" << host::JsonString(title)
              << ",\"answer\":" << host::JsonString(folder) << "}}" << std::endl;
    return folder;
  });
  // Save As: the answer is the path; one ending in "/" keeps the offered name in that folder.
  platform::SetSaveFileAnswerer([answers](const platform::SaveFileQuestion& question) {
    std::string path;
    {
      std::lock_guard<std::mutex> hold(answers->lock);
      path = answers->save;
    }
    if (!path.empty() && path.back() == '/') path += question.default_name;
    std::cout << "{\"save\":{\"name\":" << host::JsonString(question.default_name)
              << ",\"extension\":" << host::JsonString(question.default_extension)
              << ",\"filter\":" << host::JsonString(question.filter)
              << ",\"answer\":" << host::JsonString(path) << "}}" << std::endl;
    return path;
  });
}

// The `answer` line: messages take the --answer-messages words, folder and save any text
// (empty cancels; for save, so does "cancel").
bool ChangeAnswer(Answers& answers, const std::string& kind, const std::string& value,
                  std::string* error) {
  std::lock_guard<std::mutex> hold(answers.lock);
  if (kind == "messages") {
    if (value != "ok" && value != "cancel" && value != "yes" && value != "no") {
      *error = "messages takes ok, cancel, yes or no";
      return false;
    }
    answers.messages = value;
  } else if (kind == "folder") {
    answers.folder = value;
  } else if (kind == "save") {
    answers.save = value == "cancel" ? std::string() : value;
  } else {
    *error = "answer takes messages, folder or save";
    return false;
  }
  return true;
}

// Dialogs: a JSON line when a top-level dialog opens or closes. A modal dialog's loop runs
// the script's next lines through the idle hook, like every nested loop.

void PrintDialog(CDialog* dialog, bool opened) {
  std::string caption;
  dialog->GetWindowText(caption);
  std::cout << "{\"dialog\":{\"event\":\"" << (opened ? "open" : "close")
            << "\",\"id\":" << dialog->Template().id << ",\"caption\":" << host::JsonString(caption)
            << ",\"modal\":" << (dialog->IsModal() ? "true" : "false");
  if (opened) {
    std::cout << ",\"controls\":[";
    bool first = true;
    for (const DialogControlTemplate& control : dialog->Template().controls) {
      std::string text;
      if (HWND item = ::GetDlgItem(dialog->GetSafeHwnd(), control.id)) {
        CWnd::FromHandle(item)->GetWindowText(text);
      }
      std::cout << (first ? "" : ",") << "{\"id\":" << control.id
                << ",\"class\":" << host::JsonString(control.class_name)
                << ",\"text\":" << host::JsonString(text) << ",\"style\":" << control.style << "}";
      first = false;
    }
    std::cout << "]";
  }
  std::cout << "}}" << std::endl;
}

// Tooltips: a JSON line with the text whenever one is shown.
void PrintTooltip(HWND /*tooltip*/, const std::string& text) {
  std::cout << "{\"tooltip\":{\"text\":" << host::JsonString(text) << "}}" << std::endl;
}

int Run(const RunOptions& options) {
  if (options.manual_clock) platform::SetManualClock(true);
  if (options.wall_clock_fixed) platform::SetWallClock(options.wall_clock);
  auto answers = std::make_shared<Answers>();
  answers->messages = options.answer_messages;
  answers->folder = options.answer_folder;
  bool quit_seen = false;
  host::FrameWindow frame;
  host::ScriptRunner* runner = nullptr;
  host::ControlSite site([&runner](const std::string& name, std::span<const VARIANT> args) {
    if (runner != nullptr) runner->OnEvent(name, args);
  });
  host::ScriptRunner script_runner(site, std::cout, std::cerr,
                                   [&quit_seen, &frame](std::chrono::milliseconds duration) {
                                     PumpMessages(ScreenSlice(duration, frame), &quit_seen);
                                     if (frame.PumpScreen()) quit_seen = true;
                                   });
  runner = &script_runner;
  CDialog::SetDialogHook(&PrintDialog);
  platform::SetTooltipHook(&PrintTooltip);

  std::string error;
  if (FAILED(site.Create(options.progid, &error))) {
    std::cerr << "controlhost: " << error << std::endl;
    return kExitFailed;
  }
  std::vector<std::string> unread;
  if (FAILED(site.LoadParams(options.params, &error, &unread))) {
    std::cerr << "controlhost: " << error << std::endl;
    site.Close();
    return kExitFailed;
  }
  for (const std::string& name : unread) {
    std::cerr << "controlhost: " << host::UnreadParameterText(options.progid, name) << std::endl;
  }
  // The window is made at the script's first line other than `size`, or now without a script.
  const bool on_screen = !options.headless && DisplayPresent();
  frame.Open(&site, kDefaultWidth, kDefaultHeight, on_screen);
  script_runner.SetPumpSlice(kHeadlessPumpSlice);
  InstallAnswerers(answers, &frame);
  script_runner.SetWindow(&frame);
  script_runner.SetAnswerer(
      [answers](const std::string& kind, const std::string& value, std::string* answer_error) {
        return ChangeAnswer(*answers, kind, value, answer_error);
      });
  auto realize = [&]() {
    if (frame.Realize(&error)) return true;
    std::cerr << "controlhost: " << error << std::endl;
    site.Close();
    frame.Close();
    return false;
  };
  if (options.script.empty() && !realize()) return kExitFailed;
  bool quit = false;
  const std::function<bool()> screen_idle = ScreenIdle(frame, &quit_seen);
  script_runner.SetIdleWithoutScript(screen_idle);
  if (!options.script.empty()) {
    std::unique_ptr<host::ScriptInput> input =
        host::ScriptInput::Open(options.script, WakeUiThread(), &error);
    if (input == nullptr) {
      std::cerr << "controlhost: " << error << std::endl;
      site.Close();
      return kExitFailed;
    }
    quit = !script_runner.Run(*input);
  }
  if (!quit && !options.script.empty() && !realize()) return kExitFailed;
  platform::SetIdleHook(screen_idle);
  if (!quit && options.script.empty() && options.for_seconds == 0 && frame.on_screen()) {
    // Shown until the user closes the window.
    while (!quit_seen && !host::RunStopRequested()) {
      script_runner.Wait(std::chrono::milliseconds(20));
    }
  }
  if (!quit && options.for_seconds > 0) {
    script_runner.Wait(std::chrono::milliseconds(static_cast<long>(options.for_seconds * 1000)));
  }
  platform::SetIdleHook(nullptr);
  // Why the run ends is settled here: an output closed or a signal sent while the controls
  // close (after a `quit`) ends nothing more.
  const int stop_reason = host::RunStopReason();
  site.Close();
  frame.Close();
  CDialog::SetDialogHook(nullptr);
  platform::SetTooltipHook(nullptr);
  platform::SetMessageBoxAnswerer(nullptr);
  platform::SetFolderAnswerer(nullptr);
  CoFreeUnusedLibraries();
  return EndStatus(stop_reason, script_runner.errors());
}

// A page of several controls: the same run, with each script line sent to the control it
// names.
int RunPage(RunOptions options) {
  std::string error;
  if (!options.page_file.empty()) {
    std::ifstream file(options.page_file);
    if (!file) {
      std::cerr << "controlhost: cannot read page " << options.page_file << std::endl;
      return kExitFailed;
    }
    if (!host::ReadPageFile(file, &options.controls, &options.grid, &error)) {
      std::cerr << "controlhost: " << options.page_file << ": " << error << std::endl;
      return kExitFailed;
    }
  }
  if (!host::CheckPageControls(options.controls, &error)) {
    std::cerr << "controlhost: " << error << std::endl;
    return kExitUsage;
  }
  // --param NAME.PARAM=VALUE; the control's name may be left out on a page of one.
  for (const auto& [key, value] : options.params) {
    const size_t dot = key.find('.');
    host::PageControl* target = options.controls.size() == 1 ? &options.controls[0] : nullptr;
    std::string param = key;
    if (dot != std::string::npos) {
      target = nullptr;
      param = key.substr(dot + 1);
      for (host::PageControl& control : options.controls) {
        if (control.name == key.substr(0, dot)) target = &control;
      }
    }
    if (target == nullptr || param.empty()) {
      std::cerr << "controlhost: --param " << key << ": no such control (NAME.PARAM=VALUE)"
                << std::endl;
      return kExitUsage;
    }
    target->params.emplace_back(param, value);
  }

  if (options.manual_clock) platform::SetManualClock(true);
  if (options.wall_clock_fixed) platform::SetWallClock(options.wall_clock);
  bool quit_seen = false;
  host::PageWindow* shown = nullptr;
  host::PageScript page(options.controls, options.grid, std::cout, std::cerr,
                        [&quit_seen, &shown](std::chrono::milliseconds duration) {
                          PumpMessages(ScreenSlice(duration, *shown), &quit_seen);
                          if (shown->PumpScreen()) quit_seen = true;
                        });
  shown = &page.window();
  // The page's dialogs and tooltips are announced as a single control's are: the script's
  // next lines answer a dialog.
  CDialog::SetDialogHook(&PrintDialog);
  platform::SetTooltipHook(&PrintTooltip);
  if (!page.CreateControls()) return kExitFailed;
  page.window().ShowOnScreen(!options.headless && DisplayPresent());
  page.SetPumpSlice(kHeadlessPumpSlice);
  auto answers = std::make_shared<Answers>();
  answers->messages = options.answer_messages;
  answers->folder = options.answer_folder;
  InstallAnswerers(answers, &page.window());
  bool quit = false;
  const std::function<bool()> screen_idle = ScreenIdle(page.window(), &quit_seen);
  page.SetIdleWithoutScript(screen_idle);
  if (options.script.empty()) {
    if (!page.window().Realize(&error)) {
      std::cerr << "controlhost: " << error << std::endl;
      return kExitFailed;
    }
  } else {
    std::unique_ptr<host::ScriptInput> input =
        host::ScriptInput::Open(options.script, WakeUiThread(), &error);
    if (input == nullptr) {
      std::cerr << "controlhost: " << error << std::endl;
      return kExitFailed;
    }
    quit = !page.Run(*input);
  }
  if (!quit && !page.window().Realize(&error)) {
    std::cerr << "controlhost: " << error << std::endl;
    return kExitFailed;
  }
  platform::SetIdleHook(screen_idle);
  if (!quit && options.script.empty() && options.for_seconds == 0 && page.window().on_screen()) {
    while (!quit_seen && !host::RunStopRequested()) page.Wait(std::chrono::milliseconds(20));
  }
  if (!quit && options.for_seconds > 0) {
    page.Wait(std::chrono::milliseconds(static_cast<long>(options.for_seconds * 1000)));
  }
  platform::SetIdleHook(nullptr);
  const int stop_reason = host::RunStopReason();
  const int errors = page.errors();
  page.Close();
  CDialog::SetDialogHook(nullptr);
  platform::SetTooltipHook(nullptr);
  platform::SetMessageBoxAnswerer(nullptr);
  platform::SetFolderAnswerer(nullptr);
  CoFreeUnusedLibraries();
  return EndStatus(stop_reason, errors);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    Usage();
    return kExitUsage;
  }
  std::string command = argv[1];
  if (command == "--help" || command == "-h") {
    Usage(stdout);
    return kExitOk;
  }
  if (command == "register" || command == "unregister") {
    if (argc != 3) {
      Usage();
      return kExitUsage;
    }
    return command == "register" ? RegisterLibrary("register", "DllRegisterServer", argv[2])
                                 : RegisterLibrary("unregister", "DllUnregisterServer", argv[2]);
  }
  if (command == "version") {
    if (argc != 3) {
      Usage();
      return kExitUsage;
    }
    return PrintVersion(argv[2]);
  }
  if (command == "page" || command == "run") {
    RunOptions options;
    if (!ParseRunOptions(argc, argv, &options)) {
      Usage();
      return kExitUsage;
    }
    // Before any thread starts: the watch takes the ending signals for the whole process. The
    // UI thread's queue is made first, for the wake-ups.
    MSG none{};
    PeekMessage(&none, nullptr, 0, 0, PM_NOREMOVE);
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    std::string error;
    if (!host::StartRunStopWatch(WakeUiThread(), &error)) {
      std::cerr << "controlhost: " << error << std::endl;
      return kExitFailed;
    }
    const int status = command == "page" ? RunPage(options) : Run(options);
    host::StopRunStopWatch();
    return status;
  }
  Usage();
  return kExitUsage;
}
