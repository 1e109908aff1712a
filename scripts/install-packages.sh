#!/usr/bin/env bash
# Installs the Debian packages that are missing. Usage: install-packages.sh run|test
# (install-packages.sh --list run|test prints the package names instead.)
# Uses sudo when not run as root; does nothing when everything is already installed.
set -euo pipefail
run_packages=(build-essential cmake ninja-build pkg-config libsdl2-dev libpng-dev zlib1g-dev
              libopenmpt-dev libcli11-dev libtomlplusplus-dev)
run_packages+=(libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev)  # introtool video
test_packages=(libgtest-dev libbenchmark-dev xvfb xdotool x11-utils imagemagick
               gcc-mingw-w64-x86-64-win32 clang libclang-rt-14-dev libfreetype-dev fonts-dejavu-core
               manpages)
# scripts/build-deps.sh (the self-contained players' libraries) and the tests of what it builds
test_packages+=(dpkg-dev g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix libz-mingw-w64-dev emscripten nodejs libpipewire-0.3-dev wine wine64)
# The close-request helper of the end-to-end tests talks to X itself.
test_packages+=(libx11-dev)
test_packages+=(ffmpeg)  # ffprobe and ffmpeg check introtool video's files
test_packages+=(emscripten chromium)  # the web player's build and its browser tests
test_packages+=(firefox-esr)         # the studio's browser tests in Firefox too
run_packages+=(libfreetype-dev)  # introtool font: any font through FreeType
test_packages+=(fonts-spleen)     # a bitmap font (BSD-2-clause) for the font tests
# The Windows players: mingw-w64 cross compilers (posix threads), zlib for them, wine to run them.
test_packages+=(g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix libz-mingw-w64-dev wine wine64 wine32:i386)
if [ "${1:-}" = --list ]; then  # print the names only: install-packages.sh --list run|test
  shift
  wanted=("${run_packages[@]}")
  [ "${1:-run}" = test ] && wanted+=("${test_packages[@]}")
  echo "${wanted[@]}"
  exit 0
fi
wanted=("${run_packages[@]}")
[ "${1:-run}" = test ] && wanted+=("${test_packages[@]}")
missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
# wine32 is an i386 package: the architecture must be known to dpkg before apt can find it.
if [[ " ${missing[*]} " == *":i386 "* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo dpkg --add-architecture i386
fi
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
