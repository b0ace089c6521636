#!/usr/bin/env bash
# Configures and builds the project: build/ by default, build-asan/ with --asan, build-tsan/
# with --tsan (ThreadSanitizer).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=build
extra=()
if [ "${1:-}" = "--asan" ]; then
  build_dir=build-asan
  extra+=(-DPROJECT_SANITIZE="address;undefined" -DCMAKE_BUILD_TYPE=Debug)
fi
if [ "${1:-}" = "--tsan" ]; then
  build_dir=build-tsan
  extra+=(-DPROJECT_SANITIZE=thread -DCMAKE_BUILD_TYPE=RelWithDebInfo)
fi
werror=OFF
[ -n "${CI:-}" ] && werror=ON
cmake -S . -B "$build_dir" -G Ninja -DPROJECT_WERROR="$werror" "${extra[@]}" >/dev/null
cmake --build "$build_dir" -j "$(nproc)"
