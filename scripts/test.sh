#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
# The tests play sound to the WAV-file device or to none, never to the speakers.
export SDL_AUDIODRIVER=no-such-driver
cd build
# The live tests talk to real servers and simulators on a shared machine: one that fails is run
# once more (its first failure stays in the log above the rerun).
ctest --output-on-failure -j "$(nproc)" --timeout 600 --repeat until-pass:2
