#!/usr/bin/env bash
# Installs what is missing, builds, and runs the main job: the container registers Lumivo,
# creates it by its ProgID with a few page parameters and prints its properties.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
export PLATFORM_REGISTRY_DIR="${PLATFORM_REGISTRY_DIR:-$PWD/build/demo-registry}"
build/bin/controlhost register build/lib/Lumivo.so
build/bin/controlhost run Lumivo.MovaniCtrl.1 --headless \
  --param MediaURL=rtsp://127.0.0.1:8554/live --param RTSPStream=TCP --param NetworkTimeout=10000 \
  --script - <<'SCRIPT'
get MediaURL
get MediaUsername
get RTSPStream
get HttpPort
get NetworkTimeout
get StretchToFit
get VFormat
quit
SCRIPT
