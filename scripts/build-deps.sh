#!/usr/bin/env bash
# Builds the static libraries that the self-contained players link, from Debian's own source
# packages, into a cache outside the checkout:
#
#   scripts/build-deps.sh TARGET                 build (or reuse) the libraries for TARGET
#   scripts/build-deps.sh --print-prefix TARGET  print the prefix of a complete build, exit 1 if none
#
# TARGET is windows-x64, windows-x86, wasm or linux-static. The last line on stdout is the
# absolute prefix: include/, lib/ and lib/pkgconfig/ (usable with PKG_CONFIG_LIBDIR=PREFIX/lib/pkgconfig).
# Progress goes to stderr. The prefix is ${INTRO_DEPS_CACHE:-~/.cache/intro-deps}/TARGET-KEY, KEY
# naming the source versions, the compiler and this recipe's revision, so a changed input makes a
# new build and an unchanged one is reused at once. A build happens in a temporary folder beside
# the cache and is renamed into place only when complete; a failed build names its log file.
#
# Libraries: zlib (Debian's libz-mingw-w64-dev on Windows, the zlib source package elsewhere),
# libpng1.6, libopenmpt (every optional codec and output off: an XM module needs none) and SDL2
# (not for wasm: the web player talks to the browser itself), and for wasm FreeType too, which the
# font code needs in a page (introtool uses Debian's own FreeType; the wasm one is configured as
# Debian configures its package, so that both draw the same glyphs). SDL keeps only the subsystems the
# players use (video, audio, events, timers, threads); on Linux it loads X11, Wayland, PulseAudio,
# PipeWire and ALSA at run time, as a desktop's SDL does, so the player needs none of them to start.
# For linux-static every function gets a section of its own, SDL's dynamic API is off and libopenmpt
# is optimised for size, so the players' link (cmake/static_deps.cmake) keeps only what they use.
set -euo pipefail

# Bump a target's number when a configure flag or step below changes for it: it is part of the
# cache key.
declare -A recipes=([windows-x64]=3 [windows-x86]=3 [wasm]=2 [linux-static]=2)
jobs=2

die() { echo "build-deps.sh: $*" >&2; exit 1; }
note() { echo "build-deps.sh: [$(date +%H:%M:%S)] $*" >&2; }

print_only=0
if [ "${1:-}" = --print-prefix ]; then print_only=1; shift; fi
target=${1:-}
case "$target" in
  windows-x64|windows-x86|wasm|linux-static) ;;
  *) die "usage: build-deps.sh [--print-prefix] windows-x64|windows-x86|wasm|linux-static" ;;
esac
recipe=${recipes[$target]}

cache=${INTRO_DEPS_CACHE:-$HOME/.cache/intro-deps}
mkdir -p "$cache"
cache=$(cd "$cache" && pwd)
case "$cache" in *[:\ ]*) die "the cache path '$cache' holds ':' or a space, which pkg-config paths cannot carry" ;; esac

# ---- Toolchain: one line naming the Debian package when something is missing --------------------
need() {  # need COMMAND PACKAGE
  command -v "$1" >/dev/null 2>&1 || die "$1 not found: install the Debian package $2 (scripts/install-packages.sh test installs it)"
}
need dpkg-source dpkg-dev
need make make
need pkg-config pkg-config
case "$target" in
  windows-x64) host=x86_64-w64-mingw32; mingw_package=g++-mingw-w64-x86-64-posix ;;
  windows-x86) host=i686-w64-mingw32; mingw_package=g++-mingw-w64-i686-posix ;;
esac
case "$target" in
  windows-*)
    need "$host-gcc-posix" "$mingw_package"
    need "$host-g++-posix" "$mingw_package"
    [ -f "/usr/$host/lib/libz.a" ] || die "/usr/$host/lib/libz.a not found: install the Debian package libz-mingw-w64-dev"
    export CC="$host-gcc-posix" CXX="$host-g++-posix" AR="$host-ar" RANLIB="$host-ranlib" STRIP="$host-strip"
    compiler="gcc$($CC -dumpversion)"
    ;;
  wasm)
    need emcc emscripten
    need node nodejs
    # Debian's emcc finds its JavaScript modules (acorn, terser ...) through NODE_PATH when the
    # node on PATH is not Debian's own.
    if [ -d /usr/share/nodejs ]; then export NODE_PATH="/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}"; fi
    export CC=emcc CXX=em++ AR=emar RANLIB=emranlib
    compiler="emcc$(emcc -dumpversion 2>/dev/null | head -1)"
    ;;
  linux-static)
    need gcc build-essential
    need g++ build-essential
    export CC=gcc CXX=g++ AR=ar RANLIB=ranlib
    compiler="gcc$(gcc -dumpversion)"
    ;;
esac
unset CFLAGS CXXFLAGS CPPFLAGS LDFLAGS PKG_CONFIG_PATH PKG_CONFIG_LIBDIR PKG_CONFIG_SYSROOT_DIR

# ---- Source versions: the main suite's, asked for by name ---------------------------------------
suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
[ -n "$suite" ] || die "cannot tell the Debian release from /etc/os-release"
packages=(libopenmpt libpng1.6)
[ "$target" = wasm ] || packages=(libsdl2 "${packages[@]}")
[ "${target%%-*}" = windows ] || packages+=(zlib)
[ "$target" = wasm ] && packages+=(freetype)

sudo=""
[ "$(id -u)" -ne 0 ] && sudo=sudo
# query_versions: the version of each source package as the main suite serves it, from the .dsc
# names apt would fetch (one apt-get call: a cached run stays quick). False when one is missing.
declare -A version
query_versions() {
  local uris p
  uris=$(apt-get source --print-uris -qq "${packages[@]/%//$suite}" 2>/dev/null) || true
  for p in "${packages[@]}"; do
    version[$p]=$(sed -n "s/^'[^']*' ${p//./\\.}_\\([^ ]*\\)\\.dsc .*/\\1/p" <<<"$uris" | head -1)
    [ -n "${version[$p]}" ] || return 1
  done
}
if ! query_versions; then
  # Without source lists there is no key, so no complete build to print.
  [ "$print_only" -eq 1 ] && exit 1
  list=/etc/apt/sources.list.d/intro-deb-src.sources
  if [ ! -f "$list" ]; then
    note "adding $list (Debian's $suite source packages)"
    printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: %s\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
      "$suite" | $sudo tee "$list" >/dev/null
  fi
  note "apt-get update"
  $sudo apt-get update -qq -o DPkg::Lock::Timeout=600 >&2 || die "apt-get update failed"
  query_versions || die "apt-get cannot find the source packages ${packages[*]} in $suite (deb-src entries in $list?)"
fi
key=""
for p in "${packages[@]}"; do key+="${p#lib}-${version[$p]}-"; done
if [ "${target%%-*}" = windows ]; then
  v=$(dpkg-query -W -f='${Version}' libz-mingw-w64-dev)
  key+="zlib-mingw-${v#*:}-"
fi
key+="$compiler-r$recipe"
prefix="$cache/$target-$key"

if [ "$print_only" -eq 1 ]; then
  [ -f "$prefix/.complete" ] || exit 1
  echo "$prefix"
  exit 0
fi
if [ -f "$prefix/.complete" ]; then
  note "$target: already built"
  echo "$prefix"
  exit 0
fi

# ---- Build in a temporary folder; rename into the cache when complete ---------------------------
mkdir -p "$cache/logs" "$cache/sources"
log="$cache/logs/$target-$key.log"
work=$(mktemp -d "$cache/.building-$target-XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
: >"$log"
stage="$work/stage"       # make install DESTDIR: the files land in $stage$prefix
staged="$stage$prefix"
mkdir -p "$staged/include" "$staged/lib/pkgconfig"
step_name=""
failed() { echo "build-deps.sh: $target: $step_name failed; its log: $log" >&2; tail -20 "$log" >&2; exit 1; }
step() {  # step NAME COMMAND...: runs with output in the log, names the log on failure
  step_name=$1; shift
  echo "=== $step_name: $*" >>"$log"
  "$@" >>"$log" 2>&1 || failed
}

# fetch PACKAGE: the .dsc and its files into the shared source cache (kept between builds).
fetch() {
  local p=$1 v=${version[$1]}
  [ -f "$cache/sources/${p}_$v.dsc" ] && return 0
  note "downloading the source package $p $v"
  local tmp
  tmp=$(mktemp -d "$cache/sources/.download-XXXXXX")
  (cd "$tmp" && apt-get source --download-only -qq "$p/$suite") >>"$log" 2>&1 ||
    { rm -rf "$tmp"; step_name="apt-get source $p/$suite"; failed; }
  mv "$tmp"/* "$cache/sources/" && rmdir "$tmp"
}
# unpack PACKAGE: Debian's source tree with its patches applied, in $work/PACKAGE.
unpack() {
  step "unpack $1" dpkg-source -x "$cache/sources/${1}_${version[$1]}.dsc" "$work/$1"
}

for p in "${packages[@]}"; do fetch "$p"; done
note "$target: building into $prefix (log: $log)"

# Every library sees the ones staged before it.
export CPPFLAGS="-I$staged/include"
export LDFLAGS="-L$staged/lib"
export PKG_CONFIG_LIBDIR="$staged/lib/pkgconfig"
export PKG_CONFIG_SYSROOT_DIR=""
# SSE2 arithmetic on i686, as on x86-64: the x87 unit's wider intermediates would round the
# replayer's floating-point steps differently from every other build.
arch=()
[ "$target" = windows-x86 ] && arch=(-msse2 -mfpmath=sse)
# For the players every function in a section of its own, so that their link (--gc-sections)
# keeps only what they reach. On Linux data too; in a PE file a section per datum would move
# zero-filled arrays out of .bss into the file.
sections=()
case "$target" in
  linux-static) sections=(-ffunction-sections -fdata-sections) ;;
  windows-*) sections=(-ffunction-sections) ;;
esac
# i686 describes every function's frame for unwinding in .eh_frame, a fifth of a 32-bit player.
# C code needs none: no C++ exception passes through these libraries (libpng reports errors
# with longjmp, which does not unwind on i686). x86-64 keeps its .pdata, which Windows itself
# unwinds with.
c_only=()
[ "$target" = windows-x86 ] && c_only=(-fno-asynchronous-unwind-tables -fno-unwind-tables)
export CFLAGS="-O2 ${arch[*]} ${sections[*]} ${c_only[*]}" CXXFLAGS="-O2 ${arch[*]} ${sections[*]}"
# libopenmpt, the largest library, is optimised for size in the players: it mixes a few channels
# at 44.1 kHz, and with SSE2 arithmetic it rounds the same at any -O level.
mpt_flags_env=()
[ "$target" != wasm ] && mpt_flags_env=(env CXXFLAGS="-Os ${arch[*]} ${sections[*]}"
                                            CFLAGS="-Os ${arch[*]} ${sections[*]}")
hostflag=()
case "$target" in
  windows-*) hostflag=(--host="$host") ;;
  wasm) hostflag=(--host=wasm32-unknown-linux-gnu) ;;
esac
run_make() { (cd "$1" && shift && nice -n 10 make -j"$jobs" "$@"); }

# -- zlib
if [ "${target%%-*}" = windows ]; then
  note "zlib: Debian's libz-mingw-w64-dev"
  cp "/usr/$host/include/zlib.h" "/usr/$host/include/zconf.h" "$staged/include/"
  cp "/usr/$host/lib/libz.a" "$staged/lib/"
  zlib_version=$(sed -n 's/^#define ZLIB_VERSION "\(.*\)"/\1/p' "$staged/include/zlib.h")
  cat >"$staged/lib/pkgconfig/zlib.pc" <<EOF
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: zlib
Description: zlib compression library (Debian's libz-mingw-w64-dev)
Version: $zlib_version
Libs: -L\${libdir} -lz
Cflags: -I\${includedir}
EOF
else
  note "zlib ${version[zlib]}"
  unpack zlib
  if [ "$target" = wasm ]; then
    step "zlib configure" bash -c "cd '$work/zlib' && emconfigure ./configure --static --prefix='$prefix'"
  else
    step "zlib configure" bash -c "cd '$work/zlib' && ./configure --static --prefix='$prefix'"
  fi
  step "zlib build" run_make "$work/zlib" libz.a
  step "zlib install" run_make "$work/zlib" install DESTDIR="$stage"
fi

# -- libpng
note "libpng ${version[libpng1.6]}"
unpack libpng1.6
png_flags=(--prefix="$prefix" "${hostflag[@]}" --disable-shared --enable-static)
# libpng's hand-written SIMD code is for real processors; the wasm build stays plain C.
[ "$target" = wasm ] && png_flags+=(--disable-hardware-optimizations)
step "libpng configure" bash -c "cd '$work/libpng1.6' && ./configure $(printf "'%s' " "${png_flags[@]}")"
# Only the library: its test and tool programs (built by a plain make) are left out.
step "libpng build" run_make "$work/libpng1.6" check_PROGRAMS= bin_PROGRAMS=
step "libpng install" run_make "$work/libpng1.6" install DESTDIR="$stage" check_PROGRAMS= bin_PROGRAMS=

# -- libopenmpt
note "libopenmpt ${version[libopenmpt]}"
unpack libopenmpt
mpt_flags=(--prefix="$prefix" "${hostflag[@]}" --disable-shared --enable-static
           --disable-openmpt123 --disable-examples --disable-tests --disable-doxygen-doc
           --with-zlib --without-mpg123 --without-ogg --without-vorbis --without-vorbisfile
           --without-pulseaudio --without-portaudio --without-portaudiocpp --without-sdl2
           --without-sndfile --without-flac)
step "libopenmpt configure" "${mpt_flags_env[@]}" bash -c "cd '$work/libopenmpt' && ./configure $(printf "'%s' " "${mpt_flags[@]}")"
step "libopenmpt build" run_make "$work/libopenmpt"
step "libopenmpt install" run_make "$work/libopenmpt" install DESTDIR="$stage"

# -- FreeType (wasm only), with the options of Debian's own package (debian/rules: no bzip2, no
# HarfBuzz; the patches dpkg-source applied choose the same modules and ftoption.h), so that glyphs
# rasterise as introtool's do on the build machine. Brotli (WOFF2 fonts) and libpng (colour bitmap
# glyphs) are left out: the font code renders outlines and plain bitmap strikes.
if [ "$target" = wasm ]; then
  note "FreeType ${version[freetype]}"
  unpack freetype
  ft_flags=(--prefix="$prefix" "${hostflag[@]}" --disable-shared --enable-static
            --without-bzip2 --without-harfbuzz --without-brotli --without-png --with-zlib)
  step "FreeType configure" bash -c "cd '$work/freetype' && ./configure $(printf "'%s' " "${ft_flags[@]}")"
  step "FreeType build" run_make "$work/freetype"
  step "FreeType install" run_make "$work/freetype" install DESTDIR="$stage"
  [ -f "$staged/lib/libfreetype.a" ] && [ -f "$staged/include/freetype2/ft2build.h" ] ||
    { step_name="FreeType install (lib/libfreetype.a, include/freetype2/)"; failed; }
fi

# -- SDL2
if [ "$target" != wasm ]; then
  note "SDL2 ${version[libsdl2]}"
  unpack libsdl2
  sdl_flags=(--prefix="$prefix" "${hostflag[@]}" --disable-shared --enable-static --disable-rpath
             --disable-haptic --disable-joystick --disable-hidapi --disable-sensor --disable-power
             --disable-locale --disable-misc --disable-libsamplerate)
  if [ "$target" = linux-static ]; then
    sdl_flags+=(--enable-video-x11 --enable-x11-shared --enable-video-wayland --enable-wayland-shared
                --enable-libdecor --enable-libdecor-shared --enable-video-kmsdrm --enable-kmsdrm-shared
                --enable-pulseaudio --enable-pulseaudio-shared --enable-pipewire --enable-pipewire-shared
                --enable-alsa --enable-alsa-shared --disable-sndio --disable-jack --disable-esd
                --disable-arts --disable-nas --disable-video-directfb --enable-dbus --enable-ibus
                --enable-fcitx --disable-libudev ac_cv_header_libunwind_h=no)
  fi
  # A Windows player draws through Direct3D 9 or 11, or OpenGL, or SDL's software renderer.
  # OpenGL ES (through ANGLE) and Vulkan are for programs that ask for them; Direct3D 12
  # (compiled shaders, 100 KB) is left out after configure below.
  [ "${target%%-*}" = windows ] &&
    sdl_flags+=(--disable-video-opengles --disable-video-opengles2 --disable-video-vulkan)
  # SDL finds the system's X11, Wayland, PulseAudio, PipeWire, ALSA, libdecor and D-Bus headers
  # through the system's pkg-config files (it loads the libraries themselves at run time).
  sdl_env=()
  [ "$target" = linux-static ] && sdl_env=(env -u PKG_CONFIG_LIBDIR PKG_CONFIG_PATH="$staged/lib/pkgconfig")
  # Without SDL's dynamic API (a table naming every SDL function, so that a library named in
  # SDL_DYNAMIC_API can stand in for the built-in one) the players' link drops the SDL
  # functions they never call: a megabyte. It also means no environment variable can swap
  # another library into a player. SDL allows turning it off only in this header.
  step "SDL2 dynamic API off" sed -i \
    's/^#if defined(TARGET_OS_IPHONE) && TARGET_OS_IPHONE /#if 1 || (defined(TARGET_OS_IPHONE) \&\& TARGET_OS_IPHONE) /' \
    "$work/libsdl2/src/dynapi/SDL_dynapi.h"
  grep -q '^#if 1 || (defined(TARGET_OS_IPHONE)' "$work/libsdl2/src/dynapi/SDL_dynapi.h" || failed
  step "SDL2 configure" "${sdl_env[@]}" bash -c "cd '$work/libsdl2' && ./configure $(printf "'%s' " "${sdl_flags[@]}")"
  if [ "${target%%-*}" = windows ]; then
    step "SDL2 without Direct3D 12" sed -i 's|^#define SDL_VIDEO_RENDER_D3D12 1|/* #undef SDL_VIDEO_RENDER_D3D12 */|' \
      "$work/libsdl2/include/SDL_config.h"
    ! grep -q '^#define SDL_VIDEO_RENDER_D3D12' "$work/libsdl2/include/SDL_config.h" || failed
  fi
  if [ "$target" = linux-static ]; then
    step_name="SDL2 configure (X11, Wayland, PulseAudio, PipeWire and ALSA, all loaded at run time)"
    summary=$(sed -n '/SDL2 Configure Summary/,/Using ibus/p' "$log")
    for want in 'x11(dynamic)' 'wayland(dynamic)' 'pulse(dynamic)' 'pipewire(dynamic)' 'alsa(dynamic)'; do
      grep -qF "$want" <<<"$summary" || { echo "SDL's configure found no $want" >>"$log"; failed; }
    done
  fi
  step "SDL2 build" run_make "$work/libsdl2"
  step "SDL2 install" run_make "$work/libsdl2" install DESTDIR="$stage"
fi

# Static linking only: libtool archives and leftovers of a shared build would mislead a linker.
find "$staged/lib" -name '*.la' -delete
rm -rf "$staged/bin" "$staged/share/doc" "$staged/share/man"
printf '%s\n' "target=$target" "suite=$suite" "compiler=$compiler" "recipe=$recipe" \
  "$(for p in "${packages[@]}"; do echo "$p=${version[$p]}"; done)" >"$staged/versions.txt"
touch "$staged/.complete"
mv -T "$staged" "$prefix" 2>/dev/null || {
  # Another run finished the same build first: its result is as good as ours.
  [ -f "$prefix/.complete" ] || die "cannot move the finished build to $prefix"
}
note "$target: complete"
echo "$prefix"
