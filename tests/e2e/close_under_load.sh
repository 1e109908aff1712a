#!/usr/bin/env bash
# A window destroyed by another client, forty times beside busy loops that keep every core taken
# (a loaded machine is where the rare crash showed): every run ends with exit code 1 and the line
# naming the loss, never by a signal. The runs cycle through a table of programs (the player full
# screen and in a window, introtool's preview) and of moments to destroy the window (as soon as it
# is seen, and later, in the frame loop).
source "$(dirname "$0")/lib.sh"
intro=$1 introtool=$2 runs=${3:-40}
start_xvfb 1280x720
title=$("$introtool" info "$intro" | sed -n 's/^  title *"\(.*\)"$/\1/p')
cp "$intro" "$work/windowed"
"$introtool" set "$work/windowed" screen_mode=0 width=640 height=480 title="E2E load test" >/dev/null

busy=()
stop_busy() { for pid in "${busy[@]}"; do kill "$pid" 2>/dev/null || true; done; cleanup; }
trap stop_busy EXIT
for _ in $(seq "$(nproc)"); do ( while :; do :; done ) & busy+=($!); done

# program | player | window name | seconds between the window showing and its destruction
cases=(
  "player|$intro|$title|0"
  "player|$work/windowed|E2E load test|0"
  "preview|$intro|$title|0"
  "player|$intro|$title|0.3"
  "player|$work/windowed|E2E load test|0.3"
  "player|$intro|$title|0.6"
  "preview|$intro|$title|0.6"
)
for i in $(seq "$runs"); do
  IFS='|' read -r program player name delay <<<"${cases[$(( (i - 1) % ${#cases[@]} ))]}"
  what="run $i ($program of ${player##*/}, destroyed after ${delay} s)"
  if [ "$program" = player ]; then
    start_intro "$player" SDL_AUDIODRIVER=dummy
    line="intro: the window was closed by another program"
  else
    SDL_AUDIODRIVER=dummy "$introtool" preview "$player" >"$work/intro.log" 2>&1 &
    intro_pid=$!
    line="introtool: preview: the window was closed by another program"
  fi
  id=$(wait_window "$name")
  sleep "$delay"
  xdotool windowclose "$id" 2>/dev/null || true
  # Not a measure of speed: the watchdog ends a stuck shutdown a second after the loss, so a
  # player still there after half a minute hangs.
  for _ in $(seq 300); do kill -0 "$intro_pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$intro_pid" 2>/dev/null && fail "$what: the intro still runs 30 s after its window was destroyed"
  code=0
  wait "$intro_pid" || code=$?
  intro_pid=""
  (( code < 128 )) || { cat "$work/intro.log" >&2; fail "$what: ended by signal $((code - 128))"; }
  [ "$code" -eq 1 ] || { cat "$work/intro.log" >&2; fail "$what: exit code $code, not 1"; }
  grep -qxF "$line" "$work/intro.log" ||
    { cat "$work/intro.log" >&2; fail "$what: no line saying the window was closed"; }
done
echo "ok: $runs destroyed windows under load, each ended with exit code 1 and the line naming it"
