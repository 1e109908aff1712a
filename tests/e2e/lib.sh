# Shared by the end-to-end scripts: a private Xvfb display, waiting for a window, clicking, and
# checking the exit code of the intro under test. Each script gets INTRO and INTROTOOL as $1 and $2.
set -euo pipefail

work=$(mktemp -d /tmp/intro-e2e-XXXXXX)
xvfb_pid=""
intro_pid=""
cleanup() {
  [ -n "$intro_pid" ] && kill "$intro_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# start_xvfb WIDTHxHEIGHT: a display of its own (-displayfd picks a free number).
start_xvfb() {
  exec 3>"$work/display"
  # -noreset: by default the server resets when its last client leaves, and a program that connects
  # during that reset finds no display (SDL then falls back to its offscreen driver). Tests that run
  # one program after another, on a loaded machine, met exactly that.
  Xvfb -displayfd 3 -screen 0 "${1}x24" -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  [ -s "$work/display" ] || fail "Xvfb did not start"
  export DISPLAY=":$(head -1 "$work/display")"
}

# start_intro PATH [env...]: runs the intro in the background with its output in $work/intro.log.
start_intro() {
  local path=$1; shift
  env "$@" "$path" >"$work/intro.log" 2>&1 &
  intro_pid=$!
}

# wait_window TITLE: prints the window id once a window with that name is mapped.
wait_window() {
  for _ in $(seq 100); do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1 || true)
    [ -n "$id" ] && { echo "$id"; return 0; }
    kill -0 "$intro_pid" 2>/dev/null || { cat "$work/intro.log" >&2; fail "the intro ended before its window appeared"; }
    sleep 0.1
  done
  fail "no window named '$1' appeared"
}

# click_and_wait: a left click, then the intro must end with exit code 0 within a few seconds.
click_and_wait() {
  xdotool mousemove "${1:-10}" "${2:-10}" click 1
  for _ in $(seq 50); do
    kill -0 "$intro_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$intro_pid" 2>/dev/null && fail "the intro did not end within 5 seconds of the click"
  local code=0
  wait "$intro_pid" || code=$?
  intro_pid=""
  [ "$code" -eq 0 ] || { cat "$work/intro.log" >&2; fail "exit code $code"; }
}

# lit_pixels FILE: how many pixels of a screenshot are not black.
lit_pixels() {
  convert "$1" -colorspace Gray -threshold 10% -format '%[fx:int(mean*w*h)]' info:
}
