#!/usr/bin/env bash
# Damaged copies of the real intro.exe (truncated, the PE signature or the .kluv section header
# flipped) are refused by introtool, native and under wine, with a message; nothing is written.
# Usage: damaged.sh PLAYER.exe INTROTOOL INTROTOOL.exe WINEPREFIX
source "$(dirname "$0")/lib.sh"
exe=$1 introtool=$2 tool_exe=$3
use_prefix "$4"
[ -f "$exe" ] && [ -f "$tool_exe" ] || skip "the Windows build is missing"
size=$(stat -c %s "$exe")
pe=$(od -An -t u4 -j 60 -N 4 "$exe" | tr -d ' ')
sections=$(od -An -t u2 -j $((pe + 6)) -N 2 "$exe" | tr -d ' ')
optional=$(od -An -t u2 -j $((pe + 20)) -N 2 "$exe" | tr -d ' ')
table=$((pe + 24 + optional))
kluv=""
for i in $(seq 0 $((sections - 1))); do
  [ "$(head -c $((table + 40 * i + 5)) "$exe" | tail -c 5 | tr -d "\\0")" = ".kluv" ] && kluv=$((table + 40 * i))
done
[ -n "$kluv" ] || fail "no .kluv section header in $exe"

flip() {  # flip FILE OFFSET: inverts one byte
  local byte
  byte=$(od -An -t u1 -j "$2" -N 1 "$1" | tr -d ' ')
  printf "$(printf '\\%03o' $((byte ^ 255)))" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}
check() {  # check WHAT MESSAGE: every command refuses $work/case/bad.exe and leaves it as it was
  local what=$1 message=$2 out
  cp "$work/case/bad.exe" "$work/bad.copy"
  for run in native wine; do
    if [ $run = native ]; then
      out=$("$introtool" set "$work/case/bad.exe" width=800 2>&1) && fail "$what: native set succeeded"
    else
      out=$(wine "$tool_exe" set "$(winpath "$work/case/bad.exe")" width=800 2>&1) && fail "$what: introtool.exe set succeeded"
    fi
    echo "$out" | grep -q "$message" || fail "$what ($run): no message with '$message': $out"
    cmp -s "$work/case/bad.exe" "$work/bad.copy" || fail "$what ($run): the file was changed"
    [ "$(ls "$work/case")" = bad.exe ] || fail "$what ($run): files were left behind: $(ls "$work/case")"
  done
  echo "refused ($what): $(echo "$out" | head -1 | tr -d '\r')"
}
mkdir "$work/case"
head -c $((size - 4096)) "$exe" >"$work/case/bad.exe"; check "truncated" "truncated"
cp "$exe" "$work/case/bad.exe"; flip "$work/case/bad.exe" "$pe"; check "PE signature flipped" "no PE signature"
cp "$exe" "$work/case/bad.exe"; flip "$work/case/bad.exe" $((pe + 4)); check "machine flipped" "not an x86-64 or i686 player"
cp "$exe" "$work/case/bad.exe"; flip "$work/case/bad.exe" $((kluv + 1)); check ".kluv name flipped" "without a .kluv section"
cp "$exe" "$work/case/bad.exe"; flip "$work/case/bad.exe" $((kluv + 23)); check ".kluv file offset flipped" "runs past the end"
echo "ok: every damaged copy refused, nothing written"
