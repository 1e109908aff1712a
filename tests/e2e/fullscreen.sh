#!/usr/bin/env bash
# The real intro, as shipped: a 1280 x 720 full-screen display with the title as its caption; the
# screen shows the default production; a left click ends it with exit code 0.
source "$(dirname "$0")/lib.sh"
intro=$1 introtool=$2
start_xvfb 1280x720
title=$("$introtool" info "$intro" | sed -n 's/^  title *"\(.*\)"$/\1/p')
[ -n "$title" ] || fail "no title in the player"
start_intro "$intro" SDL_AUDIODRIVER=dummy
wait_window "$title" >/dev/null
sleep 1.5
# SDL may replace its first window while it switches to full screen: look it up once settled.
id=$(wait_window "$title")
import -window root "$work/screen.png"
eval "$(xdotool getwindowgeometry --shell "$id")"
w=$WIDTH h=$HEIGHT
[ "$w" = 1280 ] && [ "$h" = 720 ] || fail "the screen is ${w}x${h}, not 1280x720"
lit=$(lit_pixels "$work/screen.png")
[ "$lit" -gt 500 ] || fail "the screen is nearly black ($lit lit pixels)"
click_and_wait 640 360
echo "ok: full screen ${w}x${h}, $lit lit pixels, exit code 0"
