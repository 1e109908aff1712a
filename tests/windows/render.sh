#!/usr/bin/env bash
# The core is the same on Windows: introtool.exe under wine renders example productions to PNG
# frames byte-identical to the native introtool's.
# Usage: render.sh INTROTOOL.exe INTROTOOL WINEPREFIX PLAYER...
source "$(dirname "$0")/lib.sh"
tool_exe=$1 introtool=$2
use_prefix "$3"
shift 3
[ -f "$tool_exe" ] || skip "$tool_exe is not built"
frames=40
for player in "$@"; do
  name=$(basename "$player")
  "$introtool" render "$player" --frames $frames --out "$work/native-$name" >/dev/null
  wine "$tool_exe" render "$(winpath "$player")" --frames $frames --out "$(winpath "$work/wine-$name")" \
    >"$work/wine.log" 2>&1 || { cat "$work/wine.log" >&2; fail "introtool.exe render $name failed"; }
  count=$(ls "$work/wine-$name" | wc -l)
  [ "$count" -eq $frames ] || fail "introtool.exe wrote $count frames of $name, not $frames"
  diff -r -q "$work/native-$name" "$work/wine-$name" >&2 || fail "the frames of $name differ"
done
echo "ok: $# productions, $frames frames each, byte-identical under wine"
