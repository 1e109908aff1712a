#!/usr/bin/env bash
# A player built without the reference replayer (INTRO_REFERENCE_REPLAYER=OFF): it carries no
# libopenmpt, introtool reads its data blocks, and it plays the default production's music through
# our own replayer: what SDL's disk audio driver receives is, sample for sample, what
# `introtool wav` renders (the same replayer, full master volume, no dither).
# Usage: lean_player.sh INTRO INTROTOOL
source "$(dirname "$0")/lib.sh"
intro=$1 introtool=$2
seconds=2

# libopenmpt names itself in its version strings; our code never spells its name this way.
if grep -aq 'libopenmpt' "$intro"; then
  fail "$intro still holds libopenmpt's code ($(grep -ao 'libopenmpt[[:print:]]*' "$intro" | head -3 | tr '\n' ' '))"
fi

"$introtool" info "$intro" >"$work/info.txt" || fail "introtool info cannot read the player"
title=$(sed -n 's/^  title *"\(.*\)"$/\1/p' "$work/info.txt")
[ -n "$title" ] || { cat "$work/info.txt" >&2; fail "introtool info shows no title"; }
grep -q '^ *KLUVMUS' "$work/info.txt" || { cat "$work/info.txt" >&2; fail "introtool info lists no music block"; }

"$introtool" wav "$intro" "$work/want.wav" --seconds "$seconds" >"$work/wav.log" ||
  fail "introtool wav: $(cat "$work/wav.log")"
grep -q ', own replayer)$' "$work/wav.log" || fail "introtool wav did not use our replayer: $(cat "$work/wav.log")"

start_xvfb 1280x720
start_intro "$intro" SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/audio.raw" SDL_DISKAUDIODELAY=1
wait_window "$title" >/dev/null
# The capture must hold the first seconds of music after whatever silence came before it starts.
for _ in $(seq 100); do
  [ "$(stat -c %s "$work/audio.raw" 2>/dev/null || echo 0)" -gt $(((seconds + 2) * 44100 * 4)) ] && break
  sleep 0.1
done
click_and_wait 640 360

same_music "$work/want.wav" "$work/audio.raw"
echo "ok: no libopenmpt inside, introtool info reads it, the music equals introtool wav (own replayer) for $seconds s"
