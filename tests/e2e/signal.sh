#!/usr/bin/env bash
# SIGTERM ends the frame loop the way the mouse button does: the normal shutdown, exit code 0.
source "$(dirname "$0")/lib.sh"
intro=$1 introtool=$2
start_xvfb 1280x720
title=$("$introtool" info "$intro" | sed -n 's/^  title *"\(.*\)"$/\1/p')
start_intro "$intro" SDL_AUDIODRIVER=dummy
wait_window "$title" >/dev/null
sleep 1
kill -TERM "$intro_pid"
for _ in $(seq 50); do kill -0 "$intro_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$intro_pid" 2>/dev/null && fail "the intro did not end within 5 seconds of SIGTERM"
code=0
wait "$intro_pid" || code=$?
intro_pid=""
[ "$code" -eq 0 ] || { cat "$work/intro.log" >&2; fail "exit code $code after SIGTERM"; }
echo "ok: SIGTERM, exit code 0"
