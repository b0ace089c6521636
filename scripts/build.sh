#!/usr/bin/env bash
# Configures and builds the project: build/ by default, build-asan/ with --asan, build-tsan/
# with --tsan (ThreadSanitizer). The sanitizer builds hold only the tests their CI pass runs,
# with line tables (-g1) for the reports' stacks instead of full debug information, and
# optimised (ASan's -O1: its live tests share two cores in CI, and -O0 code is slower).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=build
extra=()
if [ "${1:-}" = "--asan" ]; then
  build_dir=build-asan
  extra+=(-DPROJECT_SANITIZE="address;undefined" -DCMAKE_BUILD_TYPE=Debug
    "-DPROJECT_SANITIZER_LABELS=unit;integration" "-DCMAKE_C_FLAGS_DEBUG=-O1 -g1"
    "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1")
fi
if [ "${1:-}" = "--tsan" ]; then
  build_dir=build-tsan
  extra+=(-DPROJECT_SANITIZE=thread -DCMAKE_BUILD_TYPE=RelWithDebInfo
    "-DPROJECT_SANITIZER_LABELS=unit;integration" "-DPROJECT_SANITIZER_SKIP_LABELS=one_thread;fuzz"
    "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG")
fi
# PROJECT_LINE_TABLES=1 (set by CI) builds the plain tree with line tables too: a failure's
# stack needs no more, and full debug information is about a third of the compile time.
if [ -z "${1:-}" ] && [ -n "${PROJECT_LINE_TABLES:-}" ]; then
  extra+=("-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG")
fi
werror=OFF
[ -n "${CI:-}" ] && werror=ON
cmake -S . -B "$build_dir" -G Ninja -DPROJECT_WERROR="$werror" "${extra[@]}" >/dev/null
cmake --build "$build_dir" -j "$(nproc)"
