#!/usr/bin/env bash
# Installs every Debian package the project builds, tests and demonstrates with.
# Idempotent: the package lists are refreshed only when something is missing.
set -euo pipefail

packages=(
  # toolchain and test frameworks
  build-essential cmake ninja-build pkg-config git clang libclang-rt-14-dev clang-format
  googletest libgtest-dev libgmock-dev libbenchmark-dev valgrind
  # a compiler cache for developers' rebuilds in several work trees
  # (CMAKE_CXX_COMPILER_LAUNCHER=ccache CMAKE_C_COMPILER_LAUNCHER=ccache CCACHE_BASEDIR=...)
  ccache
  # video and audio codecs
  libavcodec-dev libavutil-dev libswscale-dev libavformat-dev ffmpeg
  libxvidcore-dev libjpeg62-turbo-dev libgsm1-dev libspandsp-dev
  libturbojpeg0-dev libjpeg-turbo-progs
  # speech made at test time for the sound codecs' reference checks
  espeak-ng
  # window, input, sound, pictures and text
  libsdl2-dev libpng-dev libfreetype-dev libharfbuzz-dev libfontconfig-dev
  fonts-liberation fonts-noto-cjk fonts-dejavu-core
  # the test camera: a real RTSP server
  python3 python3-gi gir1.2-gst-rtsp-server-1.0 gir1.2-gstreamer-1.0
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-ugly
  gstreamer1.0-plugins-bad gstreamer1.0-libav gstreamer1.0-tools
  # private network namespaces for the multicast tests
  iproute2 util-linux
  # a virtual X display and its tools, for the container's on-screen windows
  xvfb x11-utils xdotool x11-apps
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "setup: installing ${missing[*]}" >&2
if [ "$(id -u)" -ne 0 ]; then
  SUDO=sudo
else
  SUDO=
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get -o DPkg::Lock::Timeout=900 update -q
$SUDO apt-get -o DPkg::Lock::Timeout=900 install -y -q --no-install-recommends "${missing[@]}"
