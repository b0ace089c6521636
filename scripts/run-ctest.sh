#!/usr/bin/env bash
# Runs ctest in the current build folder with the arguments given and ctest's exit status,
# then names every test that failed before it passed on a rerun (--repeat until-pass), one
# line each, or says that none needed one: a rerun keeps a shared machine's hiccups from
# failing a run, and this list keeps them from hiding a fault.
set -uo pipefail
log=$(mktemp)
trap 'rm -f "$log"' EXIT
ctest "$@" 2>&1 | tee "$log"
status=${PIPESTATUS[0]}
# ctest's result lines: "[ 12/345] Test  #67: Suite.Name [# GetParam() ...] ....   Passed  1.2 sec"
# or "... ***Failed", "***Timeout", "***Exception: ...".
reruns=$(awk '
  match($0, /Test +#[0-9]+: [^ ]+/) {
    name = substr($0, RSTART, RLENGTH)
    sub(/^Test +#[0-9]+: /, "", name)
    if ($0 ~ /\*\*\*/) {
      failed[name] = 1
    } else if ($0 ~ / Passed /) {
      if ((name in failed) && !(name in listed)) { print name; listed[name] = 1 }
    }
  }' "$log")
echo
if [ -n "$reruns" ]; then
  echo "tests that failed before they passed:"
  while IFS= read -r name; do echo "  $name"; done <<<"$reruns"
else
  echo "no test needed a rerun"
fi
exit "$status"
