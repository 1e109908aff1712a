#!/usr/bin/env bash
# The player ends cleanly while its drawing threads are busy: every effect on at 1920 x 1080 full
# screen, drawn by more threads than the machine has cores, ended by the window manager's close
# request, SIGHUP and ESC (exit code 0) and by another client destroying the window (exit code 1),
# each within 5 seconds (the ThreadSanitizer build draws slowly) and never by a signal or a hang.
source "$(dirname "$0")/lib.sh"
intro=$1 introtool=$2 send_close=$3
start_xvfb 1920x1080
player=$work/everything
"$introtool" build "$(dirname "$0")/../../examples/everything.toml" -o "$player" --player "$intro" >/dev/null
"$introtool" set "$player" screen_mode=2 width=1920 height=1080 title="E2E threads test" >/dev/null
threads=$(( $(nproc) * 2 + 1 ))

for action in close hup escape destroy; do
  expected=0
  [ "$action" = destroy ] && expected=1
  start_intro "$player" SDL_AUDIODRIVER=dummy INTRO_THREADS="$threads"
  wait_window "E2E threads test" >/dev/null
  # Asked again after a while: an OpenGL renderer makes SDL create the window a second time.
  sleep 1
  id=$(wait_window "E2E threads test")
  start=$(date +%s%3N)
  case "$action" in
    close) "$send_close" "$id" ;;
    hup) kill -HUP "$intro_pid" ;;
    escape) xdotool key --window "$id" Escape ;;
    destroy) xdotool windowclose "$id" ;;
  esac
  while kill -0 "$intro_pid" 2>/dev/null; do
    (( $(date +%s%3N) - start < 5000 )) || fail "$action: the intro still runs after 5000 ms"
    sleep 0.02
  done
  code=0
  wait "$intro_pid" || code=$?
  intro_pid=""
  (( code < 128 )) || { cat "$work/intro.log" >&2; fail "$action: ended by signal $((code - 128))"; }
  [ "$code" -eq "$expected" ] || { cat "$work/intro.log" >&2; fail "$action: exit code $code, not $expected"; }
  echo "ok: $action with $threads drawing threads: exit code $code after $(( $(date +%s%3N) - start )) ms"
done
