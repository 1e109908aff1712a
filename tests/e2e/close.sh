#!/usr/bin/env bash
# Every way of ending the intro other than the button, on the default production (full screen) and
# in a window: the window manager's close request, SIGHUP and ESC end it with exit code 0; another
# client destroying the window ends it with exit code 1 and one line saying so, ten times in a row,
# each within 2 seconds, never by a signal; the display connection cut by the server (another
# client's XKillClient) ends it with exit code 1 and a line too.
source "$(dirname "$0")/lib.sh"
intro=$1 introtool=$2 send_close=$3
start_xvfb 1280x720
title=$("$introtool" info "$intro" | sed -n 's/^  title *"\(.*\)"$/\1/p')
cp "$intro" "$work/windowed"
"$introtool" set "$work/windowed" screen_mode=0 width=640 height=480 title="E2E close test" >/dev/null

# ends_within MS EXPECTED_CODE WHAT: waits for the intro to end, checks the time and the exit code.
ends_within() {
  local limit=$1 expected=$2 what=$3 start=$4
  while kill -0 "$intro_pid" 2>/dev/null; do
    (( $(date +%s%3N) - start < limit )) || fail "$what: the intro still runs after $limit ms"
    sleep 0.02
  done
  local code=0
  wait "$intro_pid" || code=$?
  intro_pid=""
  local took=$(( $(date +%s%3N) - start ))
  (( code < 128 )) || { cat "$work/intro.log" >&2; fail "$what: ended by signal $((code - 128))"; }
  [ "$code" -eq "$expected" ] || { cat "$work/intro.log" >&2; fail "$what: exit code $code, not $expected"; }
  echo "ok: $what: exit code $code after $took ms"
}

# run_case PLAYER TITLE WHAT EXPECTED ACTION...: starts the player, waits for its window, acts.
run_case() {
  local player=$1 name=$2 what=$3 expected=$4; shift 4
  start_intro "$player" SDL_AUDIODRIVER=dummy
  local id
  wait_window "$name" >/dev/null
  # Asked again after a while: an OpenGL renderer makes SDL create the window a second time.
  sleep 0.5
  id=$(wait_window "$name")
  local start
  start=$(date +%s%3N)
  case "$1" in
    destroy) xdotool windowclose "$id" ;;
    disconnect) xdotool windowkill "$id" ;;
    close) "$send_close" "$id" ;;
    hup) kill -HUP "$intro_pid" ;;
    escape) xdotool key --window "$id" Escape ;;
  esac
  ends_within 2000 "$expected" "$what" "$start"
}

for player in "$intro:$title" "$work/windowed:E2E close test"; do
  path=${player%%:*} name=${player#*:}
  run_case "$path" "$name" "close request ($name)" 0 close
  run_case "$path" "$name" "SIGHUP ($name)" 0 hup
  run_case "$path" "$name" "ESC ($name)" 0 escape
done
for i in $(seq 10); do
  run_case "$intro" "$title" "window destroyed, run $i" 1 destroy
  grep -qx "intro: the window was closed by another program" "$work/intro.log" ||
    { cat "$work/intro.log" >&2; fail "run $i: no message saying the window was closed"; }
done
run_case "$work/windowed" "E2E close test" "window destroyed (windowed)" 1 destroy
run_case "$intro" "$title" "display connection cut" 1 disconnect
grep -qx "intro: the connection to the display was lost" "$work/intro.log" ||
  { cat "$work/intro.log" >&2; fail "no message saying the display connection was lost"; }
