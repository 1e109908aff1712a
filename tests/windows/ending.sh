#!/usr/bin/env bash
# The other ways a viewer ends a Windows player, under wine: ESC and the window manager's close
# request (WM_DELETE_WINDOW, which wine turns into the window's WM_CLOSE) end it with exit code 0,
# full screen and in a window, as the left button does.
# Usage: ending.sh PLAYER.exe INTROTOOL WINEPREFIX SEND_CLOSE
source "$(dirname "$0")/lib.sh"
exe=$1 introtool=$2 send_close=$4
use_prefix "$3"
[ -f "$exe" ] || skip "$exe is not built"
title=$("$introtool" info "$exe" | sed -n 's/^  title *"\(.*\)"$/\1/p')
cp "$exe" "$work/windowed.exe"
"$introtool" set "$work/windowed.exe" screen_mode=0 width=640 height=480 title="Wine ending test" >/dev/null
start_xvfb 1280x720
for player in "$exe:$title" "$work/windowed.exe:Wine ending test"; do
  path=${player%%:*} name=${player#*:}
  for how in escape close; do
    start_wine "$path" SDL_AUDIODRIVER=dummy
    wait_window "$name" >/dev/null
    # Acts once frames are being drawn: under wine the display can take seconds to open (SDL tries
    # each Direct3D renderer first), and the window is made again on the way.
    for _ in $(seq 30); do
      sleep 1
      id=$(wait_window "$name")
      import -window "$id" "$work/shot.png"
      [ "$(lit_pixels "$work/shot.png")" -gt 500 ] && break
    done
    case $how in
      escape) xdotool key --window "$id" Escape ;;
      close) "$send_close" "$id" ;;
    esac
    wait_gone 10
    echo "ok: $how ends $(basename "$path") with exit code 0"
  done
done
