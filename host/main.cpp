// controlhost: the container. Registers and unregisters control libraries and runs a
// control by its ProgID, driven by a script.
//
//   controlhost register LIB
//   controlhost unregister LIB
//   controlhost run PROGID [--param NAME=VALUE]... [--script FILE|-] [--headless]
//                          [--answer-messages ok|cancel|yes|no] [--answer-folder DIR]
//                          [--manual-clock] [--for SECONDS]
//
// With a display (DISPLAY or WAYLAND_DISPLAY) and without --headless the control is shown in
// a window; without a script and --for, the run lasts until that window is closed.

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include <SDL.h>

#include "host/control_site.h"
#include "host/host_window.h"
#include "host/json_writer.h"
#include "host/script_runner.h"
#include "platform/com/creation.h"
#include "platform/host_services/host_services.h"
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

void Usage() {
  std::fprintf(stderr,
               "usage: controlhost register LIB\n"
               "       controlhost unregister LIB\n"
               "       controlhost run PROGID [--param NAME=VALUE]... [--script FILE|-]\n"
               "                      [--headless] [--answer-messages ok|cancel|yes|no]\n"
               "                      [--answer-folder DIR] [--manual-clock] [--for SECONDS]\n");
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
  HRESULT hr = entry();
  std::printf("{\"%s\":%s,\"hr\":\"%s\"}\n", verb, host::JsonString(resolved).c_str(),
              host::HresultText(hr).c_str());
  std::fflush(stdout);
  dlclose(handle);
  if (FAILED(hr)) {
    std::fprintf(stderr, "controlhost: %s %s failed with %s\n", verb, resolved,
                 host::HresultText(hr).c_str());
    return kExitFailed;
  }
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
  double for_seconds = 0;
};

bool ParseRunOptions(int argc, char** argv, RunOptions* options) {
  if (argc < 3) return false;
  options->progid = argv[2];
  for (int i = 3; i < argc; ++i) {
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
    } else if (option == "--for") {
      if (!next(&value)) return false;
      char* end = nullptr;
      double seconds = std::strtod(value.c_str(), &end);
      if (end == value.c_str() || *end != 0 || !(seconds >= 0) || seconds > kMaxRunSeconds) {
        std::fprintf(stderr, "controlhost: --for takes a number of seconds\n");
        return false;
      }
      options->for_seconds = seconds;
    } else {
      std::fprintf(stderr, "controlhost: unknown option %s\n", option.c_str());
      return false;
    }
  }
  return true;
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
void InstallAnswerers(const RunOptions& options, const host::FrameWindow* frame) {
  platform::SetMessageBoxAnswerer(
      [policy = options.answer_messages, frame](const platform::MessageBoxQuestion& question) {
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
  platform::SetFolderAnswerer([folder = options.answer_folder](const std::string& title) {
    std::cout << "{\"folder\":{\"title\":" << host::JsonString(title)
              << ",\"answer\":" << host::JsonString(folder) << "}}" << std::endl;
    return folder;
  });
}

int Run(const RunOptions& options) {
  if (options.manual_clock) platform::SetManualClock(true);
  bool quit_seen = false;
  host::FrameWindow frame;
  host::ScriptRunner* runner = nullptr;
  host::ControlSite site([&runner](const std::string& name, std::span<const VARIANT> args) {
    if (runner != nullptr) runner->OnEvent(name, args);
  });
  host::ScriptRunner script_runner(site, std::cout, std::cerr,
                                   [&quit_seen, &frame](std::chrono::milliseconds duration) {
                                     PumpMessages(duration, &quit_seen);
                                     if (frame.PumpScreen()) quit_seen = true;
                                   });
  runner = &script_runner;

  std::string error;
  if (FAILED(site.Create(options.progid, &error))) {
    std::cerr << "controlhost: " << error << std::endl;
    return kExitFailed;
  }
  if (FAILED(site.LoadParams(options.params, &error))) {
    std::cerr << "controlhost: " << error << std::endl;
    site.Close();
    return kExitFailed;
  }
  // The window is made at the script's first line other than `size`, or now without a script.
  const bool on_screen = !options.headless && DisplayPresent();
  frame.Open(&site, kDefaultWidth, kDefaultHeight, on_screen);
  InstallAnswerers(options, &frame);
  script_runner.SetWindow(&frame);
  auto realize = [&]() {
    if (frame.Realize(&error)) return true;
    std::cerr << "controlhost: " << error << std::endl;
    site.Close();
    frame.Close();
    return false;
  };
  if (options.script.empty() && !realize()) return kExitFailed;
  bool quit = false;
  // Nested loops (popup menus, rectangle tracking) go on with the screen's input once the
  // script has no lines left, or when there is no script.
  const auto screen_idle = [&frame, &quit_seen]() {
    if (!frame.on_screen() || quit_seen) return false;
    if (frame.PumpScreen()) {
      quit_seen = true;
      return false;
    }
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    return true;
  };
  script_runner.SetIdleWithoutScript(screen_idle);
  if (options.script == "-") {
    quit = !script_runner.Run(std::cin);
  } else if (!options.script.empty()) {
    std::ifstream file(options.script);
    if (!file) {
      std::cerr << "controlhost: cannot read script " << options.script << std::endl;
      site.Close();
      return kExitFailed;
    }
    quit = !script_runner.Run(file);
  }
  if (!quit && !options.script.empty() && !realize()) return kExitFailed;
  platform::SetIdleHook(screen_idle);
  if (!quit && options.script.empty() && options.for_seconds == 0 && frame.on_screen()) {
    // Shown until the user closes the window.
    while (!quit_seen) script_runner.Wait(std::chrono::milliseconds(20));
  }
  if (!quit && options.for_seconds > 0) {
    script_runner.Wait(std::chrono::milliseconds(static_cast<long>(options.for_seconds * 1000)));
  }
  platform::SetIdleHook(nullptr);
  site.Close();
  frame.Close();
  platform::SetMessageBoxAnswerer(nullptr);
  platform::SetFolderAnswerer(nullptr);
  CoFreeUnusedLibraries();
  return script_runner.errors() == 0 ? kExitOk : kExitFailed;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    Usage();
    return kExitUsage;
  }
  std::string command = argv[1];
  if (command == "register" || command == "unregister") {
    if (argc != 3) {
      Usage();
      return kExitUsage;
    }
    return command == "register" ? RegisterLibrary("register", "DllRegisterServer", argv[2])
                                 : RegisterLibrary("unregister", "DllUnregisterServer", argv[2]);
  }
  if (command == "run") {
    RunOptions options;
    if (!ParseRunOptions(argc, argv, &options)) {
      Usage();
      return kExitUsage;
    }
    return Run(options);
  }
  Usage();
  return kExitUsage;
}
