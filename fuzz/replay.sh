#!/usr/bin/env bash
# Runs a libFuzzer target once over every committed input of its own: the corpus (fuzz/corpus/NAME)
# and the kept finds (fuzz/regressions/NAME). Given files rather than folders, libFuzzer executes
# each input exactly once and mutates nothing, so the result is the same on every run; a crash,
# a sanitizer report or an abort fails it and names the input.
# Usage: replay.sh FUZZ_TARGET FOLDER...
set -euo pipefail
target=$1; shift
inputs=()
for folder in "$@"; do
  [ -d "$folder" ] || continue
  while IFS= read -r -d '' file; do inputs+=("$file"); done < <(find "$folder" -type f -print0 | sort -z)
done
[ ${#inputs[@]} -gt 0 ] || { echo "FAIL: no committed inputs for $(basename "$target") in $*" >&2; exit 1; }
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
# No input of a corpus needs a quarter of a gigabyte in one piece: a larger allocation is a
# stated size believed before it was checked (see fuzz/regressions/README.md).
exec "$target" -rss_limit_mb=4096 -malloc_limit_mb=256 "${inputs[@]}"
