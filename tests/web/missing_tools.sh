#!/usr/bin/env bash
# Without Debian's emscripten or chromium the web tools say so in one line naming the package:
# scripts/build-web.sh on a PATH without emcmake, and a browser test with no browser (it skips).
#   missing_tools.sh NODE INTROTOOL
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
node=$1 introtool=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
expect() {  # expect NAME EXPECTED-CODE OUTPUT-FILE PATTERN CODE
  local name=$1 want=$2 file=$3 pattern=$4 code=$5
  if [ "$code" -eq "$want" ] && [ "$(wc -l <"$file")" -eq 1 ] && grep -q "$pattern" "$file"; then
    echo "ok: $name"
  else
    echo "FAIL: $name (exit code $code, output: $(cat "$file"))"
    failures=$((failures + 1))
  fi
}

mkdir "$work/bin"
for tool in dirname mkdir; do ln -s "$(command -v $tool)" "$work/bin/$tool"; done
PATH="$work/bin" /bin/bash "$root/scripts/build-web.sh" "$work/out" "$work/build" >"$work/web.txt" 2>&1
expect "build-web.sh names the emscripten package" 1 "$work/web.txt" "install Debian's emscripten package" $?

INTRO_CHROMIUM=/nonexistent/chromium "$node" "$root/tests/web/frames.mjs" --introtool "$introtool" \
  --player "$root/none" --frames 1 --work "$work/frames" >"$work/browser.txt" 2>&1
expect "a browser test without chromium skips, naming the package" 77 "$work/browser.txt" "install Debian's chromium package" $?

[ "$failures" -eq 0 ]
