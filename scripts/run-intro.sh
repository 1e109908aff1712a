#!/usr/bin/env bash
# Installs what is needed, builds, and runs the intro (left mouse button to leave).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-packages.sh run
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DINTRO_TESTS=OFF -DINTRO_BENCH=OFF >/dev/null
cmake --build build-release --target intro intro-1080p introtool
exec build-release/intro
