#!/usr/bin/env bash
# Fuzzes every libFuzzer target for SECONDS each (60 when not given), with the address and
# undefined-behaviour sanitizers, in build-fuzz/ (clang).
#
# Each target starts from its committed corpus (fuzz/AREA/corpus/NAME: seeds/, found/ and
# regressions/). Afterwards the new inputs are minimised against the corpus with -merge=1 and
# those that add coverage are kept, in found/ (the smallest FUZZ_KEEP, 20 by default). A crash, leak, time-out or out-of-memory
# input is saved to regressions/, which the plain replay program runs in CTest from then on.
# Prints, per target, the executions and the coverage reached; fails when a target failed.
#
#   scripts/fuzz.sh [SECONDS] [NAME...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
keep=${FUZZ_KEEP:-20}
shift || true
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [ "$seconds" -lt 1 ]; then
  echo "usage: scripts/fuzz.sh [SECONDS] [NAME...]" >&2
  exit 2
fi

build_dir=build-fuzz
# The libraries get coverage instrumentation too (fuzzer-no-link); the targets link libFuzzer.
CC=clang CXX=clang++ cmake -S . -B "$build_dir" -G Ninja -DPROJECT_FUZZ=ON -DPROJECT_WERROR=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPROJECT_SANITIZE="address;undefined" \
  -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link >/dev/null

# Every fuzz target of the source tree: fuzz/AREA/NAME.cpp with fuzz/AREA/corpus/NAME, built
# as AREA_NAME where the area prefixes its targets' names and as NAME otherwise.
defined=$(cmake --build "$build_dir" --target help | grep -o '[A-Za-z0-9_]*-libfuzzer' || true)
names=()
corpora=()
for corpus in fuzz/*/corpus/*/; do
  corpus=${corpus%/}
  name=$(basename "$corpus")
  area=$(basename "$(dirname "$(dirname "$corpus")")")
  if printf '%s\n' "$defined" | grep -qx "${area}_$name-libfuzzer"; then
    name=${area}_$name
  fi
  if [ $# -gt 0 ] && ! printf '%s\n' "$@" | grep -qx "$name"; then
    continue
  fi
  names+=("$name")
  corpora+=("$corpus")
done
if [ ${#names[@]} -eq 0 ]; then
  echo "fuzz: no target" >&2
  exit 2
fi
targets=()
for name in "${names[@]}"; do targets+=("$name-libfuzzer"); done
cmake --build "$build_dir" -j "$(nproc)" --target "${targets[@]}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
failed=0
summary=()
for i in "${!names[@]}"; do
  name=${names[$i]}
  corpus=${corpora[$i]}
  binary="$build_dir/fuzz/$name-libfuzzer"
  mkdir -p "$corpus/seeds" "$work/$name/new" "$work/$name/artifacts" "$work/$name/merged"
  inputs=("$corpus/seeds")
  [ -d "$corpus/found" ] && inputs+=("$corpus/found")
  [ -d "$corpus/regressions" ] && inputs+=("$corpus/regressions")
  echo "fuzz: $name for ${seconds}s" >&2
  status=0
  "$binary" -max_total_time="$seconds" -print_final_stats=1 -max_len=65536 -timeout=10 \
    -rss_limit_mb=2048 -artifact_prefix="$work/$name/artifacts/" \
    "$work/$name/new" "${inputs[@]}" >"$work/$name/log" 2>&1 || status=$?

  # Whatever made it fail becomes a regression file.
  saved=0
  for artifact in "$work/$name/artifacts"/*; do
    [ -f "$artifact" ] || continue
    mkdir -p "$corpus/regressions"
    cp "$artifact" "$corpus/regressions/$(basename "$artifact")"
    echo "fuzz: $name: saved $corpus/regressions/$(basename "$artifact")" >&2
    saved=$((saved + 1))
  done
  if [ "$status" -ne 0 ] || [ "$saved" -ne 0 ]; then
    failed=1
    tail -n 60 "$work/$name/log" >&2
  fi

  # The new inputs that add coverage to the corpus, minimised, are kept in found/.
  cp "${inputs[@]/%//.}" "$work/$name/merged/" -r 2>/dev/null || true
  find "$work/$name/merged" -name README.md -delete
  before=$(find "$work/$name/merged" -type f | wc -l)
  "$binary" -merge=1 -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
    "$work/$name/merged" "$work/$name/new" >"$work/$name/merge.log" 2>&1 || true
  # NOTE: at most FUZZ_KEEP of them (the smallest) per run, so the committed corpus stays small.
  added=0
  while read -r _ file; do
    base=$(basename "$file")
    if [ ! -e "$corpus/seeds/$base" ] && [ ! -e "$corpus/found/$base" ] &&
      [ ! -e "$corpus/regressions/$base" ] && [ "$added" -lt "$keep" ]; then
      mkdir -p "$corpus/found"
      cp "$file" "$corpus/found/$base"
      added=$((added + 1))
    fi
  done < <(find "$work/$name/merged" -maxdepth 1 -type f -printf '%s %p\n' | sort -n)
  after=$(find "$work/$name/merged" -type f | wc -l)

  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$work/$name/log" | grep -o '[0-9]*$' |
    tail -n 1)
  coverage=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$work/$name/log" | tail -n 1)
  summary+=("$(printf '%-24s %12s executions  %-20s corpus %d -> %d (+%d kept)  %s' "$name" \
    "${runs:-?}" "${coverage:-cov: ?}" "$before" "$after" "$added" \
    "$([ "$status" -eq 0 ] && [ "$saved" -eq 0 ] && echo clean || echo FAILED)")")
done

printf '%s\n' "${summary[@]}"
exit "$failed"
