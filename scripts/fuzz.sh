#!/usr/bin/env bash
# Open-ended fuzzing, apart from the test command (whose replay of the committed inputs is
# deterministic): builds the libFuzzer targets with clang into build-fuzz/ and runs each for
# SECONDS (default 60) from its committed corpus, on a scratch copy in build-fuzz/corpus/NAME
# that grows from run to run. A find is written to build-fuzz/NAME-crash-... (or leak-, oom-,
# timeout-); keep it as fuzz/regressions/NAME/<what-it-breaks> with a line in
# fuzz/regressions/README.md, then fix the fault, so that the test command replays it from then on.
# With --merge, inputs that reach new code are added to the committed corpus fuzz/corpus/NAME.
#
#   scripts/fuzz.sh [--merge] [SECONDS [TARGET...]]     e.g. scripts/fuzz.sh 300 fuzz_music
set -uo pipefail
cd "$(dirname "$0")/.."
merge=0
[ "${1:-}" = --merge ] && { merge=1; shift; }
seconds=${1:-60}
shift || true
jobs=$(nproc)
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=($(cd fuzz && ls fuzz_*.cpp | sed 's/\.cpp$//'))
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DINTRO_FUZZ=ON -DINTRO_BENCH=OFF \
  -DINTRO_TESTS=OFF -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null &&
  cmake --build build-fuzz -j "$jobs" --target "${targets[@]}" >/dev/null ||
  { echo "FAIL: the fuzz targets did not build"; exit 1; }
status=0
for name in "${targets[@]}"; do
  [ -x "build-fuzz/$name" ] || { echo "FAIL: no fuzz target $name"; status=1; continue; }
  scratch=build-fuzz/corpus/$name
  mkdir -p "$scratch"
  [ -d "fuzz/corpus/$name" ] && cp -n "fuzz/corpus/$name"/* "$scratch/" 2>/dev/null
  echo "-- $name, $seconds s"
  if ! ASAN_OPTIONS=detect_leaks=0 "build-fuzz/$name" "$scratch" -max_total_time="$seconds" -rss_limit_mb=4096 \
       -artifact_prefix="build-fuzz/$name-" >/dev/null 2>"build-fuzz/$name.log"; then
    tail -30 "build-fuzz/$name.log"
    echo "FIND: $name: keep the input named above as fuzz/regressions/$name/<what-it-breaks>, with a line in fuzz/regressions/README.md"
    status=1
  fi
  if [ $merge = 1 ]; then
    mkdir -p "fuzz/corpus/$name"
    ASAN_OPTIONS=detect_leaks=0 "build-fuzz/$name" -merge=1 "fuzz/corpus/$name" "$scratch" >/dev/null 2>&1 ||
      { echo "FAIL: merging into fuzz/corpus/$name"; status=1; }
  fi
done
exit $status
