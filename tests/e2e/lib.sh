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

# same_music WANT.wav GOT.raw: a player's captured sound (16-bit stereo, as SDL's disk audio driver
# writes it) holds, after the silence before its song starts, exactly the samples of the WAV file
# (`introtool wav` of the same production and replayer).
same_music() {
  # Both as one 16-bit sample per line; the WAV file's samples follow its 44-byte header.
  tail -c +45 "$1" | od -An -v -t d2 -w2 >"$work/want.txt"
  od -An -v -t d2 -w2 "$2" >"$work/got.txt"
  awk -v want_lines="$(wc -l <"$work/want.txt")" '
    # The device plays silence until the song starts: the two are lined up at their first sound.
    FNR == NR { want[FNR - 1] = $1; if (w0 == "" && $1 != 0) w0 = FNR - 1; next }
    { got[FNR - 1] = $1; if (g0 == "" && $1 != 0) g0 = FNR - 1; n = FNR }
    END {
      if (w0 == "") { print "introtool wav rendered silence"; exit 1 }
      if (g0 == "") { print "the player'"'"'s " n " samples are silent"; exit 1 }
      start = g0 - w0
      if (start < 0 || start % 2) { print "the player'"'"'s sound starts at sample " g0 ", before the song'"'"'s own first sound at " w0; exit 1 }
      if (n - start < want_lines) { print "the player wrote " n - start " samples of music, fewer than " want_lines; exit 1 }
      differ = 0
      for (i = 0; i < want_lines; ++i)
        if (got[start + i] != want[i] && differ++ == 0) first = i
      if (differ) { print differ " of " want_lines " samples differ, the first at frame " int(first / 2) " (" got[start + first] " instead of " want[first] ")"; exit 1 }
      print "ok: " want_lines / 2 " frames equal, after " start / 2 " frames of silence before the song"
    }' "$work/want.txt" "$work/got.txt" || fail "the player's music differs from $(basename "$1")"
}
