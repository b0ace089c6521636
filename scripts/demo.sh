#!/usr/bin/env bash
# Installs what is missing, builds, and runs the main job: the test camera (a real RTSP
# server on a free loopback port, serving a generated H.264 640x480 clip) and the container
# showing Lumivo playing it, in a window when a display exists and headless otherwise. Prints
# the OnConnected event and the stream figures, writes a screenshot, a snapshot and a recording
# of about 5 s in two pieces (VideoSplPeriod 3) to build/demo/ and prints their paths; then the
# stream DVR simulator and Drelin playing its channel 0 (build/demo/drelin.png), and the pull
# DVR simulator and Kavrin playing its camera 0 (build/demo/kavrin.png); stops.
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

# One peer (the test camera or a simulator) runs at a time; start_peer starts it in the
# background with its standard output and error in files, and waits for its READY line.
peer_pid=""
peer_address=""
stop_peer() {
  if [ -n "$peer_pid" ] && kill -0 "$peer_pid" 2>/dev/null; then
    kill -TERM "$peer_pid" 2>/dev/null || true
    for _ in $(seq 50); do
      kill -0 "$peer_pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$peer_pid" 2>/dev/null || true
    wait "$peer_pid" 2>/dev/null || true
  fi
  peer_pid=""
}
trap stop_peer EXIT
# start_peer NAME OUT ERR TENTHS COMMAND...: waits up to TENTHS tenths of a second.
start_peer() {
  local name=$1 out=$2 err=$3 tenths=$4
  shift 4
  stop_peer
  "$@" >"$out" 2>"$err" </dev/null &
  peer_pid=$!
  peer_address=""
  for _ in $(seq "$tenths"); do
    peer_address=$(sed -n 's/^READY //p' "$out")
    [ -n "$peer_address" ] && return 0
    kill -0 "$peer_pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "demo: $name did not start; see $err" >&2
  exit 1
}

# The clip is made before the camera starts, so the first DESCRIBE is answered at once.
/usr/bin/python3 -c 'import sys; sys.path.insert(0, "testbed"); import clips
clips.make_video(sys.argv[1], "h264", "640x480", 30)' "$demo/clips"
start_peer "the test camera" "$demo/camera.out" "$demo/camera.log" 100 \
  /usr/bin/python3 testbed/rtsp_server.py --port 0 --clip-dir "$demo/clips" --clip-seconds 30
url=$peer_address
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

# Drelin playing channel 0 of the stream DVR simulator on a free loopback address.
start_peer "the stream DVR simulator" "$demo/dvr.out" "$demo/dvr.err" 600 \
  /usr/bin/python3 testbed/stream_dvr_sim.py --channel 0=libxvid:704x576 --clip-dir "$demo/clips" \
  --clip-seconds 10 --log "$demo/dvr.log"
dvr=$peer_address
echo "stream DVR: $dvr"
build/bin/controlhost register build/lib/Drelin.so
shot="$PWD/$demo/drelin.png"
rm -f "$shot"
build/bin/controlhost run DRELIN.DrelinCtrl.2 "${mode[@]}" --script - \
  2>"$demo/controlhost-drelin.log" <<SCRIPT
size 704 576
call DoSetServerIP $dvr
call DoSetCameraID 0
call DoConnect
wait $show_ms
screenshot $shot
pictures
call DoDisconnect
quit
SCRIPT
echo "screenshot: $shot"
# Kavrin: the pull DVR simulator on a free loopback port, and the control playing camera 0.
echo "--- Kavrin"
start_peer "the pull DVR simulator" "$demo/pull_dvr.out" "$demo/pull_dvr.log" 300 \
  /usr/bin/python3 testbed/pull_dvr_sim.py --port 0 --clip-dir "$demo/clips" --login challenge \
  --user admin --password 1234
dvr=$peer_address
echo "pull DVR: $dvr"
build/bin/controlhost register build/lib/Kavrin.so
kavrin_shot="$PWD/$demo/kavrin.png"
rm -f "$kavrin_shot"
build/bin/controlhost run KAVRIN.KavrinCtrl.2 "${mode[@]}" --script - \
  2>"$demo/controlhost-kavrin.log" <<SCRIPT
size 320 240
set IP ${dvr%:*}
set Port ${dvr##*:}
set UID admin
set PWD 1234
set ID 0
call Play
wait $show_ms
call PTZLeft
wait 200
screenshot $kavrin_shot
call Stop
quit
SCRIPT
echo "pictures served: $(grep -c '"answer": "picture"' "$demo/pull_dvr.out")"
echo "screenshot: $kavrin_shot"
