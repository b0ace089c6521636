#!/usr/bin/env bash
# Runs the README's main job on the existing build and checks what Lumivo wrote: one snapshot
# that ffprobe reads as a 640x480 JPEG, and two recording pieces that ffprobe reads as H.264
# and ffmpeg decodes without a complaint.
set -euo pipefail
cd "$(dirname "$0")/../.."
output=$(DEMO_SKIP_BUILD=1 bash scripts/demo.sh)
snapshots=$(printf '%s\n' "$output" | sed -n 's/^snapshot: //p')
pieces=$(printf '%s\n' "$output" | sed -n 's/^recording: //p')
fail() {
  echo "demo check: $*" >&2
  printf '%s\n' "$output" >&2
  exit 1
}
[ "$(printf '%s\n' "$snapshots" | grep -c .)" -eq 1 ] || fail "not one snapshot"
[ "$(printf '%s\n' "$pieces" | grep -c .)" -eq 2 ] || fail "not two recording pieces"
shot=$(ffprobe -v error -show_entries stream=codec_name,width,height -of csv=p=0 "$snapshots")
[ "$shot" = "mjpeg,640,480" ] || fail "snapshot reads as '$shot'"
while read -r piece; do
  frames=$(ffprobe -v error -select_streams v -show_entries stream=codec_name,nb_frames \
    -of csv=p=0 "$piece")
  case "$frames" in
    h264,[1-9]*) ;;
    *) fail "$piece reads as '$frames'" ;;
  esac
  complaints=$(ffmpeg -v error -nostdin -i "$piece" -f null - 2>&1)
  [ -z "$complaints" ] || fail "$piece: $complaints"
done <<<"$pieces"
echo "demo check: $snapshots and two pieces"
