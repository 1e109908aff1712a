#!/usr/bin/env bash
# Installs what is needed, builds, and runs the whole test suite: the static libraries of the
# self-contained players (scripts/build-deps.sh, cached after the first run), every fuzz target
# over its committed inputs, the tests with AddressSanitizer and UndefinedBehaviorSanitizer, the
# drawing threads' tests with ThreadSanitizer, the self-contained Linux players' test, and last the
# unit, driver and end-to-end tests in a normal build (its CTest summary closes the run).
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/install-packages.sh test || exit 1
jobs=$(nproc)
status=0

echo "== dependency builds for the self-contained players (cached after the first run)"
for target in windows-x64 windows-x86 wasm linux-static; do
  scripts/build-deps.sh "$target" >/dev/null || { echo "FAIL: scripts/build-deps.sh $target (its log is named above)"; status=1; }
done

# Each fuzz target once over every committed input (its corpus and its kept finds): the same
# result on every run. Open-ended fuzzing is scripts/fuzz.sh.
echo "== fuzz targets: the committed corpora and kept finds"
if cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DINTRO_FUZZ=ON -DINTRO_BENCH=OFF \
     -DINTRO_TESTS=OFF -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null &&
   cmake --build build-fuzz -j "$jobs" --target $(cd fuzz && ls fuzz_*.cpp | sed 's/\.cpp$//'); then
  ctest --test-dir build-fuzz --output-on-failure -j "$jobs" -L fuzz || status=1
else
  status=1
fi

echo "== build and test with sanitizers"
if cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DINTRO_SANITIZE=ON -DINTRO_BENCH=OFF >/dev/null &&
   cmake --build build-sanitize -j "$jobs"; then
  ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-sanitize --output-on-failure -j "$jobs" --timeout 900 -LE e2e || status=1
else
  status=1
fi

# ThreadSanitizer cannot share the build above: the frames and operations drawn in bands, and the player ending
# under Xvfb while its drawing threads are busy, in a small build of their own.
echo "== the drawing threads with ThreadSanitizer"
if cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DINTRO_TSAN=ON -DINTRO_BENCH=OFF >/dev/null &&
   cmake --build build-tsan -j "$jobs" --target thread_checks; then
  TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan --output-on-failure --timeout 900 \
    -R '^FrameBands\.|^e2e_threads$' || status=1
else
  status=1
fi

# Both kinds: with the reference replayer (the default) and without it (no libopenmpt inside).
echo "== the self-contained Linux players"
for kind in "static ON" "static-lean OFF"; do
  set -- $kind
  if prefix=$(scripts/build-deps.sh --print-prefix linux-static) &&
     cmake -S . -B "build-$1" -G Ninja -DCMAKE_BUILD_TYPE=Release -DINTRO_DEPS_PREFIX="$prefix" -DINTRO_TESTS=OFF \
       -DINTRO_BENCH=OFF -DINTRO_REFERENCE_REPLAYER="$2" >/dev/null &&
     cmake --build "build-$1" -j "$jobs" --target intro intro-1080p introtool; then
    ctest --test-dir "build-$1" --output-on-failure -L static --timeout 600 || status=1
  else
    echo "FAIL: the self-contained players (build-$1) did not build"
    status=1
  fi
done

# build_windows NAME TARGET ARCH [REFERENCE TARGETS...]: the Windows players and introtool.exe
# cross-built with mingw-w64 into build-NAME, on the libraries scripts/build-deps.sh TARGET built
# above; REFERENCE OFF leaves libopenmpt out, TARGETS builds only those.
build_windows() {
  local prefix targets=()
  [ $# -ge 5 ] && targets=(--target "${@:5}")
  prefix=$(scripts/build-deps.sh --print-prefix "$2") && [ -d "$prefix" ] ||
    { echo "FAIL: no $2 libraries (scripts/build-deps.sh $2)"; return 1; }
  cmake -S . -B "build-$1" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-$3.cmake \
    -DINTRO_DEPS_PREFIX="$prefix" -DINTRO_HOST_INTROTOOL="$PWD/build-test/introtool" \
    -DINTRO_REFERENCE_REPLAYER="${4:-ON}" >/dev/null &&
    cmake --build "build-$1" -j "$jobs" "${targets[@]}"
}

echo "== build and test"
tests/web/install.sh || status=1  # npm packages of the browser tests
if cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DINTRO_WEB=ON \
     -DINTRO_WIN64_BUILD="$PWD/build-win64" -DINTRO_WIN32_BUILD="$PWD/build-win32" \
     -DINTRO_WIN64_LEAN_BUILD="$PWD/build-win64-lean" -DINTRO_WIN32_LEAN_BUILD="$PWD/build-win32-lean" >/dev/null &&
   cmake --build build-test -j "$jobs"; then
  echo "== Windows players, cross-built"
  build_windows win64 windows-x64 x86_64 || status=1
  build_windows win32 windows-x86 i686 || status=1
  build_windows win64-lean windows-x64 x86_64 OFF intro || status=1
  build_windows win32-lean windows-x86 i686 OFF intro32 || status=1
  # The studio carries the Windows players: configured again now that they exist, the build takes
  # them into it and registers the tests of its Windows exports.
  { cmake -S . -B build-test >/dev/null && cmake --build build-test -j "$jobs" --target studio; } || status=1
  ctest --test-dir build-test --output-on-failure -j "$jobs" --timeout 600 || status=1
else
  status=1
fi
exit $status
