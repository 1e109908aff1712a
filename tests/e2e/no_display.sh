#!/usr/bin/env bash
# Without any display the intro must not run unseen (SDL would fall back to an invisible driver):
# it says so in one line and ends with exit code 1.
set -uo pipefail
intro=$1
out=$(env -u DISPLAY -u WAYLAND_DISPLAY SDL_AUDIODRIVER=dummy timeout 20 "$intro" 2>&1)
code=$?
[ "$code" -eq 1 ] || { echo "FAIL: exit code $code, not 1"; echo "$out"; exit 1; }
echo "$out" | grep -q "^intro: cannot open a 1280x720 full-screen display$" || { echo "FAIL: no message"; echo "$out"; exit 1; }
echo "ok: exit code 1 with a message"
