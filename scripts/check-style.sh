#!/usr/bin/env bash
# Small mechanical checks over the tracked sources: formatting, tabs, trailing blanks,
# final newlines, and the include arrows between components.
set -uo pipefail
cd "$(dirname "$0")/.."
status=0
mapfile -t files < <(git ls-files '*.h' '*.cpp' 2>/dev/null)
[ ${#files[@]} -eq 0 ] && mapfile -t files < <(find . -path ./build -prune -o \( -name '*.h' -o -name '*.cpp' \) -print)

if command -v clang-format >/dev/null; then
  if ! clang-format --dry-run --Werror "${files[@]}" 2>/tmp/check-style-format.$$; then
    head -40 /tmp/check-style-format.$$
    echo "style: run clang-format -i on the files above"
    status=1
  fi
  rm -f /tmp/check-style-format.$$
fi

# One pass of each tool over all the files (a few processes per file took minutes on a
# loaded machine).
mapfile -t texts < <(git ls-files 2>/dev/null | grep -E '\.(h|cpp|cmake|txt|sh|py|md)$' |
  while IFS= read -r f; do [ -f "$f" ] && printf '%s\n' "$f"; done)
if [ ${#texts[@]} -gt 0 ]; then
  while IFS= read -r f; do
    [[ "$f" == *Makefile* ]] || { echo "style: tab in $f"; status=1; }
  done < <(grep -l $'\t' -- "${texts[@]}")
  while IFS= read -r f; do
    echo "style: trailing blank in $f"; status=1
  done < <(grep -l -E ' +$' -- "${texts[@]}")
  while IFS= read -r f; do
    echo "style: no final newline in $f"; status=1
  done < <(perl -ne 'if (eof) { print "$ARGV\n" unless /\n\z/; }' -- "${texts[@]}")
fi

# Who may include whom: rtsp sees only the system; a control never includes another
# control; the platform includes no component above it.
check_arrow() {  # folder, forbidden include prefix regex
  local hits
  hits=$(git grep -n -E "#include \"($2)" -- "$1" 2>/dev/null)
  if [ -n "$hits" ]; then echo "layers: $1 must not include $2:"; echo "$hits"; status=1; fi
}
check_arrow platform 'rtsp/|camera_viewer/|stream_dvr_viewer/|pull_dvr_viewer/|host/'
check_arrow rtsp 'platform/|camera_viewer/|stream_dvr_viewer/|pull_dvr_viewer/|host/'
check_arrow camera_viewer 'stream_dvr_viewer/|pull_dvr_viewer/|host/'
check_arrow stream_dvr_viewer 'camera_viewer/|pull_dvr_viewer/|rtsp/|host/'
check_arrow pull_dvr_viewer 'camera_viewer/|stream_dvr_viewer/|rtsp/|host/'
check_arrow host 'rtsp/|camera_viewer/|stream_dvr_viewer/|pull_dvr_viewer/'
exit $status
