// CI's check of its own plumbing, built with the sanitizers only: a program that commits one
// planted error, so that CI can see the report of a process whose exit status nobody reads
// land in the report folder.
//   sanitizer-probe undefined   a null pointer handed to memcpy (UBSan)
//   sanitizer-probe leak        a block whose last pointer is dropped (LeakSanitizer)

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

// Read through volatile, so the compiler neither knows the values nor drops the calls.
void* volatile g_null_source = nullptr;
volatile size_t g_no_bytes = 0;
void* volatile g_kept = nullptr;

}  // namespace

int main(int argc, char** argv) {
  const std::string_view what = argc == 2 ? argv[1] : "";
  if (what == "undefined") {
    char target[1];
    std::memcpy(target, g_null_source, g_no_bytes);
    return 0;
  }
  if (what == "leak") {
    g_kept = std::malloc(64);
    g_kept = nullptr;
    return 0;
  }
  std::fputs("usage: sanitizer-probe undefined|leak\n", stderr);
  return 2;
}
