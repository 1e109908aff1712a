#!/usr/bin/env bash
# The music of a Windows player through our own sound library DLL (tools/sounddll/), mapped by the
# player's in-memory module loader with its imports bound to wine's kernel32, winmm and msvcrt:
#   - sound.dll beside the player as fmod.dll: the DLL plays (its test-mode capture is not silent)
#     and SDL's audio device is never opened (the disk audio file stays empty);
#   - a damaged copy (cut short) instead: the loader refuses it and the built-in library plays
#     through SDL's disk audio, not silent;
# each run ends with exit code 0 on a click.
# Usage: sound_library.sh PLAYER.exe SOUND.dll INTROTOOL WINEPREFIX
source "$(dirname "$0")/lib.sh"
exe=$1 dll=$2 introtool=$3
use_prefix "$4"
[ -f "$exe" ] && [ -f "$dll" ] || skip "the Windows build is missing"
start_xvfb 1280x720
cp "$exe" "$work/player.exe"
title=$("$introtool" info "$exe" | sed -n 's/^  title *"\(.*\)"$/\1/p')

# run_player NAME: a run of the player with both audio outputs captured; returns once it ended.
run_player() {
  rm -f "$work/$1-disk.raw" "$work/$1-dll.raw"
  start_wine "$work/player.exe" SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$(winpath "$work/$1-disk.raw")" \
    INTRO_SOUNDDLL_CAPTURE="$(winpath "$work/$1-dll.raw")"
  wait_window "$title" >/dev/null
  # The music starts once the display is open, which under wine can take many seconds (SDL tries
  # each Direct3D renderer first): wait for a few seconds of sound on either output.
  for _ in $(seq 60); do
    kill -0 "$intro_pid" 2>/dev/null || { cat "$work/intro.log" >&2; fail "$1: the player ended by itself"; }
    [ "$(cat "$work/$1-dll.raw" "$work/$1-disk.raw" 2>/dev/null | wc -c)" -gt 500000 ] && break
    sleep 0.5
  done
  xdotool mousemove 640 360 click 1
  wait_gone 10
}
peak_or_zero() { [ -s "$1" ] && peak_of "$1" || echo 0; }
# what_played NAME: both outputs' sizes and the player's own words, for a failure message.
what_played() {
  echo "DLL capture $(stat -c %s "$work/$1-dll.raw" 2>/dev/null || echo none) bytes," \
       "SDL disk audio $(stat -c %s "$work/$1-disk.raw" 2>/dev/null || echo none) bytes; $(tr '\n' ' ' <"$work/intro.log")"
}

cp "$dll" "$work/fmod.dll"
run_player dll
dll_peak=$(peak_or_zero "$work/dll-dll.raw") disk_peak=$(peak_or_zero "$work/dll-disk.raw")
[ "$dll_peak" -gt 1000 ] || fail "with fmod.dll the DLL played nothing (peak $dll_peak): $(what_played dll)"
[ "$disk_peak" -eq 0 ] || fail "with fmod.dll the built-in library played too (peak $disk_peak): $(what_played dll)"

head -c 20000 "$dll" >"$work/fmod.dll"
run_player damaged
dll_peak=$(peak_or_zero "$work/damaged-dll.raw") disk_peak=$(peak_or_zero "$work/damaged-disk.raw")
[ "$dll_peak" -eq 0 ] || fail "the damaged DLL played (peak $dll_peak): $(what_played damaged)"
[ "$disk_peak" -gt 1000 ] || fail "with a damaged fmod.dll the built-in library did not play (peak $disk_peak): $(what_played damaged)"
echo "ok: our sound library played through the in-memory loader; a damaged one gave way to the built-in library"
