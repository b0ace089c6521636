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
# once more (its first failure stays in the log above the rerun), and the end of the output
# names every test that needed it. Most of them wait on clips that play in real time (on two
# cores, four at a time kept the cores less than half busy), so twice as many run as there are
# cores.
bash ../scripts/run-ctest.sh --output-on-failure -j "$(( $(nproc) * 2 ))" --timeout 600 \
  --repeat until-pass:2
