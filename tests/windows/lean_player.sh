#!/usr/bin/env bash
# A Windows player built without the reference replayer (INTRO_REFERENCE_REPLAYER=OFF), under wine:
# it carries no libopenmpt, introtool reads its data blocks, and the music SDL's disk audio driver
# receives is, sample for sample, what `introtool wav --replayer own` renders for it.
# Usage: lean_player.sh PLAYER.exe INTROTOOL WINEPREFIX
source "$(dirname "$0")/lib.sh"
exe=$1 introtool=$2
use_prefix "$3"
[ -f "$exe" ] || skip "$exe is not built"
seconds=2

if grep -aq 'libopenmpt' "$exe"; then
  fail "$exe still holds libopenmpt's code ($(grep -ao 'libopenmpt[[:print:]]*' "$exe" | head -3 | tr '\n' ' '))"
fi
title=$("$introtool" info "$exe" | sed -n 's/^  title *"\(.*\)"$/\1/p')
[ -n "$title" ] || fail "introtool info shows no title in $exe"
"$introtool" wav "$exe" "$work/want.wav" --seconds "$seconds" --replayer own >/dev/null

start_xvfb 1280x720
start_wine "$exe" SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$(winpath "$work/audio.raw")"
wait_window "$title" >/dev/null
# The music starts once the display is open, which under wine can take many seconds.
for _ in $(seq 120); do
  kill -0 "$intro_pid" 2>/dev/null || { cat "$work/intro.log" >&2; fail "the player ended by itself"; }
  [ "$(stat -c %s "$work/audio.raw" 2>/dev/null || echo 0)" -gt $(((seconds + 3) * 44100 * 4)) ] && break
  sleep 0.5
done
xdotool mousemove 640 360 click 1
wait_gone 10
same_music "$work/want.wav" "$work/audio.raw"
echo "ok: $(basename "$exe") without libopenmpt: introtool info reads it, its music equals introtool wav --replayer own for $seconds s"
