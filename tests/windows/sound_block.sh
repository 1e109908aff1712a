#!/usr/bin/env bash
# The music of a Windows player through its library block: `introtool build` (its default,
# --sound-library own) puts our sound DLL for the player's machine into the block, `info` names
# it, and the player maps it from there with its in-memory loader (no fmod.dll beside it): what
# the DLL plays (its test-mode capture) is, from the song's first sound on, byte for byte what
# `introtool wav --replayer own` renders from the same player, and SDL's audio device is never
# opened (the disk audio file stays empty). Then --sound-library builtin leaves the block empty
# and the built-in library plays instead. Each run ends with exit code 0 on a click.
# Usage: sound_block.sh TARGET PLAYERS_FOLDER INTROTOOL WINEPREFIX MANIFEST
source "$(dirname "$0")/lib.sh"
target=$1 players=$2 introtool=$3 manifest=$5
use_prefix "$4"
case $target in
  windows-x64) exe=intro.exe dll=sound.dll machine=x86-64 ;;
  windows-x86) exe=intro32.exe dll=sound32.dll machine=i686 ;;
  *) fail "unknown target $target" ;;
esac
[ -f "$players/$exe" ] && [ -f "$players/$dll" ] || skip "the $target build is missing"
start_xvfb 1280x720
title=$(sed -n 's/^title = "\(.*\)"$/\1/p' "$manifest")
compared=$((4 * 44100 * 4))  # four seconds of 16-bit stereo

"$introtool" build "$manifest" --target "$target" --players "$players" -o "$work/block.exe" >"$work/build.log" 2>&1 ||
  { cat "$work/build.log" >&2; fail "build failed"; }
"$introtool" info "$work/block.exe" | grep -q "^  library  $machine library $dll, .* bytes, the six music entry points" ||
  fail "info does not name our $machine sound library in the block: $("$introtool" info "$work/block.exe" | grep '^  library')"

# run_player NAME BYTES: the built player with both audio outputs captured until BYTES of sound
# came out of either; returns once it ended on a click.
run_player() {
  start_wine "$work/block.exe" SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$(winpath "$work/$1-disk.raw")" \
    INTRO_SOUNDDLL_CAPTURE="$(winpath "$work/$1-dll.raw")"
  wait_window "$title" >/dev/null
  for _ in $(seq 120); do  # the display can take seconds to open under wine; the music starts after it
    kill -0 "$intro_pid" 2>/dev/null || { cat "$work/intro.log" >&2; fail "$1: the player ended by itself"; }
    [ "$(cat "$work/$1-dll.raw" "$work/$1-disk.raw" 2>/dev/null | wc -c)" -gt "$2" ] && break
    sleep 0.5
  done
  xdotool mousemove 640 360 click 1
  wait_gone 10
}
size_of() { [ -f "$1" ] && stat -c %s "$1" || echo 0; }
# first_sound FILE SKIP: the byte offset of the first stereo frame after SKIP bytes that is not
# silent (cmp against zeros names the first byte that differs); empty when all is silent.
first_sound() {
  local at
  at=$(tail -c +"$(($2 + 1))" "$1" | cmp - /dev/zero 2>/dev/null | sed -n 's/.* byte \([0-9]*\),.*/\1/p')
  [ -n "$at" ] && echo $(($2 + (at - 1) / 4 * 4))
}

run_player block $((compared + 400000))
[ "$(size_of "$work/block-disk.raw")" -eq 0 ] || fail "with our library in the block the built-in library played too"
start=$(first_sound "$work/block-dll.raw" 0)
[ -n "$start" ] || fail "the library in the block played only silence ($(size_of "$work/block-dll.raw") bytes)"
[ $(($(size_of "$work/block-dll.raw") - start)) -ge "$compared" ] ||
  fail "the library in the block played $(($(size_of "$work/block-dll.raw") - start)) bytes of the song, fewer than $compared"

"$introtool" wav "$work/block.exe" "$work/own.wav" --replayer own --seconds 6 >/dev/null
reference=$(first_sound "$work/own.wav" 44)
cmp -n "$compared" <(tail -c +$((start + 1)) "$work/block-dll.raw") <(tail -c +$((reference + 1)) "$work/own.wav") >"$work/cmp.log" ||
  fail "the DLL's capture differs from introtool wav --replayer own: $(cat "$work/cmp.log")"

"$introtool" build "$manifest" --target "$target" --players "$players" --sound-library builtin -o "$work/block.exe" \
  >"$work/build.log" 2>&1 || { cat "$work/build.log" >&2; fail "build --sound-library builtin failed"; }
"$introtool" info "$work/block.exe" | grep -q "^  library  empty" || fail "--sound-library builtin left the block full"
run_player builtin 300000
[ "$(size_of "$work/builtin-dll.raw")" -eq 0 ] || fail "with an empty block our library played"
[ "$(peak_of "$work/builtin-disk.raw")" -gt 1000 ] || fail "with an empty block the built-in library played nothing"
echo "ok: $dll in the $target player's block played $compared bytes equal to introtool wav --replayer own;" \
     "with --sound-library builtin the built-in library played"
