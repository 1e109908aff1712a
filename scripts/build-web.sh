#!/usr/bin/env bash
# Builds the web player with Debian's emscripten: intro-web.wasm and the page template
# intro-web-page.html, which `introtool web` turns into one HTML file per production; and the
# studio's engine and page template (intro-studio.wasm, intro-studio-page.html), which
# `introtool studio` makes into the studio.
#
#   scripts/build-web.sh [--no-reference-replayer] [OUT_DIR [BUILD_DIR]]
#
# --no-reference-replayer builds a player that carries only our own XM replayer, without
# libopenmpt (give it folders of its own: a build folder holds one kind of player).
# OUT_DIR (default build/web) is where introtool looks: web/ beside the introtool binary.
# BUILD_DIR (default build-web) is emscripten's own build folder. libopenmpt, libpng and zlib for
# wasm come from scripts/build-deps.sh wasm (built once into its cache, then reused); a prefix in
# INTRO_WEB_DEPS is used instead when set.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
reference=ON
if [ "${1:-}" = --no-reference-replayer ]; then reference=OFF; shift; fi
out=$(mkdir -p "${1:-$root/build/web}" && cd "${1:-$root/build/web}" && pwd)
build=${2:-$root/build-web}

die() { echo "build-web.sh: $*" >&2; exit 1; }
command -v emcmake >/dev/null 2>&1 || die "emcmake not found: install Debian's emscripten package"
command -v ninja >/dev/null 2>&1 || die "ninja not found: install Debian's ninja-build package"

# Debian's emscripten runs its JavaScript tools with `node` and finds their modules (acorn) in
# Debian's node folder; a node that is not Debian's own does not look there.
export NODE_PATH="${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs"

if [ -n "${INTRO_WEB_DEPS:-}" ]; then
  deps=$INTRO_WEB_DEPS
else
  deps=$("$root/scripts/build-deps.sh" wasm | tail -n 1) || die "the wasm libraries could not be built (scripts/build-deps.sh wasm)"
fi
[ "$reference" = OFF ] || [ -f "$deps/lib/libopenmpt.a" ] || die "$deps holds no wasm libopenmpt"

# Configure once per prefix; after that only the build step runs, and it does nothing when the
# player is up to date.
if [ ! -f "$build/build.ninja" ] || ! grep -qx "INTRO_WEB_DEPS:PATH=$deps" "$build/CMakeCache.txt" ||
   ! grep -qx "INTRO_WEB_OUT:PATH=$out" "$build/CMakeCache.txt" ||
   ! grep -qx "INTRO_REFERENCE_REPLAYER:BOOL=$reference" "$build/CMakeCache.txt"; then
  emcmake cmake -S "$root/web" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DINTRO_WEB_DEPS:PATH="$deps" -DINTRO_WEB_OUT:PATH="$out" -DINTRO_REFERENCE_REPLAYER:BOOL=$reference \
    >"$build.configure.log" 2>&1 ||
    { tail -20 "$build.configure.log" >&2; die "configuring the web player failed (log: $build.configure.log)"; }
fi
cmake --build "$build" --parallel 2 || die "building the web player failed"
echo "$out"
