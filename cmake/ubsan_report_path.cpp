// Linked into every program of a build with UndefinedBehaviorSanitizer: its reports go to the
// file that UBSAN_OPTIONS's log_path names, as AddressSanitizer's go to ASAN_OPTIONS's.
//
// With GCC the two sanitizers come as two shared runtimes, each with its own report file.
// UBSan's runtime applies its log_path through __sanitizer_set_report_path, which the dynamic
// linker resolves to the ASan runtime's copy (the first in the lookup order): ASan's reports
// then follow UBSan's log_path, and UBSan's own stay on standard error, where a child process's
// are lost. The UBSan runtime's own copy of that function is found by its handle and called
// here. Where UBSan lives inside the ASan runtime (clang), there is no such library to find.

#include <dlfcn.h>

#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// The value of log_path in a sanitizer option string ("a=1:log_path=/x/ubsan:b=2"), or "".
std::string LogPath(std::string_view options) {
  while (!options.empty()) {
    const size_t end = options.find_first_of(": ");
    const std::string_view option = options.substr(0, end);
    constexpr std::string_view kName = "log_path=";
    if (option.substr(0, kName.size()) == kName) return std::string(option.substr(kName.size()));
    options = end == std::string_view::npos ? std::string_view() : options.substr(end + 1);
  }
  return std::string();
}

__attribute__((constructor)) void RouteUbsanReports() {
  const char* options = std::getenv("UBSAN_OPTIONS");
  if (options == nullptr) return;
  const std::string path = LogPath(options);
  if (path.empty()) return;
  void* runtime = dlopen("libubsan.so.1", RTLD_LAZY | RTLD_NOLOAD);
  if (runtime == nullptr) return;
  using SetReportPath = void (*)(const char*);
  auto set_report_path =
      reinterpret_cast<SetReportPath>(dlsym(runtime, "__sanitizer_set_report_path"));
  if (set_report_path != nullptr) set_report_path(path.c_str());
  dlclose(runtime);
}

}  // namespace
