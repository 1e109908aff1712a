#!/usr/bin/env bash
# The Windows x64 player the studio exported, under wine as the Windows players' tests run theirs:
# it opens its window with the production's title, plays the music through our sound DLL in its
# library block (as `introtool build` makes it; SDL's audio device stays unopened), and a left
# click ends it with exit code 0.
# Usage: wine_export.sh EXPORTED.exe INTROTOOL WINEPREFIX
source "$(dirname "$0")/../windows/lib.sh"
exe=$1 introtool=$2
use_prefix "$3"
[ -f "$exe" ] || skip "$exe was not exported (the studio carries no Windows x64 player)"
title=$("$introtool" info "$exe" | sed -n 's/^  title *"\(.*\)"$/\1/p')
[ -n "$title" ] || fail "no title in $exe"
"$introtool" info "$exe" | grep -q "^  library  x86-64 library sound.dll" || fail "the exported player carries no sound.dll"

start_xvfb 1280x720
start_wine "$exe" SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$(winpath "$work/disk.raw")" \
  INTRO_SOUNDDLL_CAPTURE="$(winpath "$work/dll.raw")"
wait_window "$title" >/dev/null
for _ in $(seq 120); do  # the music starts after the display opened, which takes seconds under wine
  kill -0 "$intro_pid" 2>/dev/null || { cat "$work/intro.log" >&2; fail "the player ended by itself"; }
  [ "$(stat -c %s "$work/dll.raw" 2>/dev/null || echo 0)" -gt 400000 ] && break
  sleep 0.5
done
xdotool mousemove 640 360 click 1
wait_gone 10
[ "$(peak_of "$work/dll.raw")" -gt 1000 ] || fail "the sound DLL in the block played nothing"
[ "$(stat -c %s "$work/disk.raw" 2>/dev/null || echo 0)" -eq 0 ] || fail "the built-in library played beside the DLL"
echo "ok: $exe ran under wine with the title \"$title\", its sound DLL played, exit code 0 after a click"
