#!/usr/bin/env bash
# The cross-built replayer is the same replayer: render_module.c, built against the dependency
# cache of TARGET, renders assets/music.xm to the same bytes as the reference build against
# Debian's libopenmpt. Windows builds run under wine (a fresh prefix of the test's own), the
# wasm build under node. Exit 77 (skipped) when the cache of TARGET has not been built.
#
#   render_same.sh TARGET REFERENCE_RENDER_MODULE SOURCE_DIR
set -euo pipefail
target=$1 reference=$2 source=$3
seconds=8
fail() { echo "FAIL: $*" >&2; exit 1; }
skip() { echo "SKIP: $*"; exit 77; }

prefix=$("$source/scripts/build-deps.sh" --print-prefix "$target") ||
  skip "no complete $target dependency build (scripts/build-deps.sh $target makes one)"
work=$(mktemp -d /tmp/intro-render-same-XXXXXX)
trap 'rm -rf "$work"' EXIT

"$reference" "$source/assets/music.xm" "$work/reference.raw" "$seconds" || fail "the reference render failed"
[ "$(stat -c %s "$work/reference.raw")" -eq $((seconds * 44100 * 4)) ] || fail "the reference render is short"

libs=$(PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" pkg-config --static --cflags --libs libopenmpt) ||
  fail "pkg-config finds no libopenmpt in $prefix"
case "$target" in
  windows-x64|windows-x86)
    host=x86_64-w64-mingw32; [ "$target" = windows-x86 ] && host=i686-w64-mingw32
    command -v wine >/dev/null || skip "wine is not installed (Debian packages wine, wine64, wine32:i386)"
    if [ "$target" = windows-x86 ] && ! dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null | grep -q 'ok installed'; then
      skip "32-bit wine is not installed (Debian package wine32:i386, after dpkg --add-architecture i386)"
    fi
    # Linked with g++ for libopenmpt's C++ runtime, everything static: the program needs no DLL
    # beyond Windows' own.
    "$host-g++-posix" -O2 -x c "$source/tests/deps/render_module.c" -x none -o "$work/render_module.exe" \
      $libs -static -static-libgcc -static-libstdc++ || fail "the $target build of render_module failed"
    export WINEPREFIX="$work/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    wineboot -i >/dev/null 2>&1 || fail "wineboot -i failed"
    # Relative names in the test's folder: wine sees it as the current directory.
    cp "$source/assets/music.xm" "$work/music.xm"
    (cd "$work" && wine render_module.exe music.xm candidate.raw "$seconds") 2>"$work/wine.log" ||
      { cat "$work/wine.log" >&2; fail "render_module.exe failed under wine"; }
    wineserver -k 2>/dev/null || true
    ;;
  wasm)
    command -v node >/dev/null || skip "node is not installed"
    [ -d /usr/share/nodejs ] && export NODE_PATH="/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}"
    # NODERAWFS: the program reads and writes the real file system under node. SINGLE_FILE: the
    # wasm travels inside the .js, as emscripten 3.1.6 would otherwise fetch() it by file name,
    # which a node with a global fetch refuses.
    # Compiled as C by emcc, linked by em++ for libopenmpt's C++ runtime.
    emcc -O2 -c "$source/tests/deps/render_module.c" -o "$work/render_module.o" \
      $(PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" pkg-config --cflags libopenmpt) &&
    em++ -O2 "$work/render_module.o" -o "$work/render_module.js" $libs \
      -sNODERAWFS=1 -sALLOW_MEMORY_GROWTH=1 -sEXIT_RUNTIME=1 -sSINGLE_FILE=1 || fail "the wasm build of render_module failed"
    node "$work/render_module.js" "$source/assets/music.xm" "$work/candidate.raw" "$seconds" ||
      fail "render_module.js failed under node"
    ;;
  linux-static)
    g++ -O2 -x c "$source/tests/deps/render_module.c" -x none -o "$work/render_module" $libs \
      -static-libgcc -static-libstdc++ || fail "the linux-static build of render_module failed"
    "$work/render_module" "$source/assets/music.xm" "$work/candidate.raw" "$seconds" ||
      fail "the linux-static render_module failed"
    ;;
  *) fail "unknown target $target" ;;
esac
cmp "$work/reference.raw" "$work/candidate.raw" ||
  fail "the $target libopenmpt renders other samples than Debian's (sizes $(stat -c %s "$work/reference.raw") and $(stat -c %s "$work/candidate.raw" 2>/dev/null || echo 0))"
echo "$target: $((seconds * 44100 * 4)) bytes identical to Debian's libopenmpt"
