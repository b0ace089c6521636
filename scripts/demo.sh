#!/usr/bin/env bash
# Installs what is missing, builds, and runs the main job: the test camera (a real RTSP
# server on a free loopback port, serving a generated H.264 640x480 clip) and the container
# showing Lumivo playing it, in a window when a display exists and headless otherwise. Prints
# the OnConnected event and the stream figures, writes a screenshot, a snapshot and a recording
# of about 5 s in two pieces (VideoSplPeriod 3) to build/demo/, prints their paths, stops.
# DEMO_SKIP_BUILD=1 runs an existing build as it is.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${DEMO_SKIP_BUILD:-}" ]; then
  bash scripts/setup.sh
  bash scripts/build.sh
fi

demo=build/demo
mkdir -p "$demo/clips"
export PLATFORM_REGISTRY_DIR="${PLATFORM_REGISTRY_DIR:-$PWD/build/demo-registry}"

camera_pid=""
stop_camera() {
  if [ -n "$camera_pid" ] && kill -0 "$camera_pid" 2>/dev/null; then
    kill -TERM "$camera_pid" 2>/dev/null || true
    for _ in $(seq 50); do
      kill -0 "$camera_pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$camera_pid" 2>/dev/null || true
    wait "$camera_pid" 2>/dev/null || true
  fi
}
trap stop_camera EXIT

# The clip is made before the camera starts, so the first DESCRIBE is answered at once.
/usr/bin/python3 -c 'import sys; sys.path.insert(0, "testbed"); import clips
clips.make_video(sys.argv[1], "h264", "640x480", 30)' "$demo/clips"
/usr/bin/python3 testbed/rtsp_server.py --port 0 --clip-dir "$demo/clips" --clip-seconds 30 \
  >"$demo/camera.out" 2>"$demo/camera.log" &
camera_pid=$!
url=""
for _ in $(seq 100); do
  url=$(sed -n 's/^READY //p' "$demo/camera.out")
  [ -n "$url" ] && break
  kill -0 "$camera_pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$url" ]; then
  echo "demo: the test camera did not start; see $demo/camera.log" >&2
  exit 1
fi
echo "test camera: $url/h264/640x480"

build/bin/controlhost register build/lib/Lumivo.so
mode=(--headless)
show_ms=2000
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  mode=()
  show_ms=8000
fi
shot="$PWD/$demo/lumivo.png"
rm -f "$shot" "$demo"/Image_*.jpg "$demo"/Video_*.avi
build/bin/controlhost run Lumivo.MovaniCtrl.1 "${mode[@]}" \
  --param MediaURL="$url/h264/640x480" --param RTSPStream=TCP --param NetworkTimeout=10000 \
  --script - 2>"$demo/controlhost.log" <<SCRIPT
size 640 480
set SnapDir $PWD/$demo
set RecordDir $PWD/$demo
set VideoSplPeriod 3
call Play
wait-event OnConnected 15000
wait $show_ms
screenshot $shot
call Snap
call StartRecord
wait 5200
call StopRecord
get VWidth
get VHeight
get VFPS
get VDRate
call Stop
quit
SCRIPT
echo "screenshot: $shot"
for file in "$demo"/Image_*.jpg; do echo "snapshot: $PWD/$file"; done
for file in "$demo"/Video_*.avi; do echo "recording: $PWD/$file"; done
