#!/usr/bin/env bash
# introtool set switches a built intro to an 800 x 600 window without a rebuild; the window shows
# the stretched 640 x 480 picture, and a click ends it with exit code 0.
source "$(dirname "$0")/lib.sh"
intro=$1 introtool=$2
cp "$intro" "$work/intro"
"$introtool" set "$work/intro" screen_mode=0 width=800 height=600 title="E2E window test" >/dev/null
start_xvfb 1280x1024
start_intro "$work/intro" SDL_AUDIODRIVER=dummy
id=$(wait_window "E2E window test")
sleep 1.5
eval "$(xdotool getwindowgeometry --shell "$id")"
[ "$WIDTH" = 800 ] && [ "$HEIGHT" = 600 ] || fail "the window is ${WIDTH}x${HEIGHT}, not 800x600"
import -window "$id" "$work/window.png"
lit=$(lit_pixels "$work/window.png")
[ "$lit" -gt 200 ] || fail "the window is nearly black ($lit lit pixels)"
click_and_wait $((X + 400)) $((Y + 300))
echo "ok: window ${WIDTH}x${HEIGHT} at $X,$Y, $lit lit pixels, exit code 0"
