#!/usr/bin/env bash
# The stop signals end the player and introtool's preview the way the mouse button (or ESC) does:
# the normal shutdown, exit code 0, nothing printed about X. Another client destroying the
# preview's window, or cutting its display connection, ends it like the player's
# (tests/e2e/close.sh): exit code 1 and one line saying so, not Xlib's raw error dump. The
# previewed player's bytes stay as they were.
source "$(dirname "$0")/lib.sh"
intro=$1 introtool=$2
start_xvfb 1280x720
title=$("$introtool" info "$intro" | sed -n 's/^  title *"\(.*\)"$/\1/p')
cp "$intro" "$work/previewed"

# program | action | exit code | line the output must hold ("-" for none)
cases=(
  "player|TERM|0|-"
  "player|INT|0|-"
  "player|HUP|0|-"
  "preview|TERM|0|-"
  "preview|INT|0|-"
  "preview|HUP|0|-"
  "preview|destroy|1|introtool: preview: the window was closed by another program"
  "preview|disconnect|1|introtool: preview: the connection to the display was lost"
)
for c in "${cases[@]}"; do
  IFS='|' read -r program action expected line <<<"$c"
  what="$program, $action"
  if [ "$program" = player ]; then
    start_intro "$intro" SDL_AUDIODRIVER=dummy
  else
    SDL_AUDIODRIVER=dummy "$introtool" preview "$work/previewed" >"$work/intro.log" 2>&1 &
    intro_pid=$!
  fi
  id=$(wait_window "$title")
  sleep 1
  case "$action" in
    destroy) xdotool windowclose "$id" ;;
    disconnect) xdotool windowkill "$id" ;;
    *) kill "-$action" "$intro_pid" ;;
  esac
  for _ in $(seq 100); do kill -0 "$intro_pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$intro_pid" 2>/dev/null && fail "$what: still running 10 seconds later"
  code=0
  wait "$intro_pid" || code=$?
  intro_pid=""
  [ "$code" -eq "$expected" ] || { cat "$work/intro.log" >&2; fail "$what: exit code $code, not $expected"; }
  ! grep -q "X Error" "$work/intro.log" || { cat "$work/intro.log" >&2; fail "$what: Xlib's error dump was printed"; }
  [ "$line" = "-" ] || grep -qxF "$line" "$work/intro.log" || { cat "$work/intro.log" >&2; fail "$what: no line '$line'"; }
  cmp -s "$intro" "$work/previewed" || fail "$what: the previewed player changed"
  echo "ok: $what: exit code $code"
done
