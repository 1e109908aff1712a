#!/usr/bin/env bash
# introtool video refuses bad input with a clear message and a non-zero exit, and writes nothing:
# no output file and no temporary file left beside it. An export stopped by Ctrl-C (SIGINT) or any
# other terminating signal ends the same way.
#   bad_input.sh INTROTOOL PLAYER
set -euo pipefail
tool=$1 player=$2
needs_ffmpeg=0
source "$(dirname "$0")/lib.sh"
mkdir "$work/in" "$work/out"
head -c 20000 "$player" >"$work/in/damaged"
cp "$player" "$work/in/player"
mkdir "$work/in/folder.mp4"

# NAME | arguments after "video" | words the message must hold
cases=(
  "damaged player|$work/in/damaged $work/out/a.mp4|damaged"
  "missing folder|$work/in/player $work/out/no/such/folder/a.mp4|cannot write"
  "output is a folder|$work/in/player $work/in/folder.mp4|is a folder"
  "unknown extension|$work/in/player $work/out/a.avi|.mp4 (H.264 and AAC), .webm"
  "no extension|$work/in/player $work/out/video|unknown video format"
  "fps 0|$work/in/player $work/out/a.mp4 --fps 0|--fps"
  "seconds nan|$work/in/player $work/out/a.mp4 --seconds nan|not a finite number"
  "seconds inf|$work/in/player $work/out/a.mp4 --seconds inf|not a finite number"
  "seconds negative|$work/in/player $work/out/a.mp4 --seconds -1|--seconds"
  "size too small|$work/in/player $work/out/a.mp4 --size 640x480|smaller than the production's 1280x720"
  "size not a size|$work/in/player $work/out/a.mp4 --size big|expected WIDTHxHEIGHT"
  "lossless not mkv|$work/in/player $work/out/a.mp4 --lossless|.mkv"
  "mkv without lossless|$work/in/player $work/out/a.mkv|add --lossless"
  "gif too fast|$work/in/player $work/out/a.gif --fps 60|at most 50"
  "bad preset|$work/in/player $work/out/a.mp4 --preset warp --frames 2|preset warp"
)
for c in "${cases[@]}"; do
  IFS='|' read -r name args words <<<"$c"
  set +e
  # shellcheck disable=SC2086
  message=$("$tool" video $args --quiet 2>&1 >/dev/null)
  code=$?
  set -e
  if [ $code -eq 0 ]; then fail "$name: exit code 0"
  elif [[ "$message" != *"$words"* ]]; then fail "$name: message '$message' lacks '$words'"
  elif [ -n "$(ls -A "$work/out")" ]; then fail "$name: left $(ls -A "$work/out")"
  else echo "ok: $name: exit $code: $message"; fi
done
cmp -s "$player" "$work/in/player" || fail "the player was changed"

# Every signal that would end the program, in the middle of a long export: the export stops
# cleanly (exit 1, "interrupted"), and neither the video nor its temporary file is left.
for sig in INT HUP QUIT PIPE TERM USR1 USR2 ALRM; do
  "$tool" video "$work/in/player" "$work/out/long.mp4" --seconds 120 --quiet 2>"$work/in/stderr" &
  pid=$!
  for _ in $(seq 100); do  # wait until the export has started writing
    [ -n "$(find "$work/out" -type f -size +0)" ] && break
    sleep 0.1
  done
  sleep 0.5
  kill -$sig $pid
  set +e
  wait $pid
  code=$?
  set -e
  message=$(cat "$work/in/stderr")
  if [ $code -ne 1 ]; then fail "SIG$sig: exit code $code"
  elif [[ "$message" != *interrupted* ]]; then fail "SIG$sig: message '$message'"
  elif [ -n "$(ls -A "$work/out")" ]; then fail "SIG$sig: left $(ls -A "$work/out")"
  else echo "ok: SIG$sig: exit $code: $message"; fi
done

# A second signal does not wait for the clean stop: the run ends at once (by that signal, or by the
# clean stop if it came first), and still leaves nothing behind.
"$tool" video "$work/in/player" "$work/out/long.mp4" --seconds 120 --quiet 2>"$work/in/stderr" &
pid=$!
for _ in $(seq 100); do
  [ -n "$(find "$work/out" -type f -size +0)" ] && break
  sleep 0.1
done
kill -TERM $pid
kill -TERM $pid
set +e
wait $pid
code=$?
set -e
if [ $code -eq 0 ]; then fail "two signals: exit code 0"
elif [ -n "$(ls -A "$work/out")" ]; then fail "two signals: left $(ls -A "$work/out")"
else echo "ok: two signals: exit $code"; fi

# A full disk: a 200 KiB tmpfs, where root may mount one (skipped elsewhere).
mkdir "$work/small"
if mount -t tmpfs -o size=200k tmpfs "$work/small" 2>/dev/null; then
  set +e
  message=$("$tool" video "$work/in/player" "$work/small/full.mp4" --seconds 3 --quiet 2>&1 >/dev/null)
  code=$?
  set -e
  left=$(ls -A "$work/small")
  umount "$work/small"
  if [ $code -eq 0 ]; then fail "full disk: exit code 0"
  elif [[ "$message" != *"No space left"* ]]; then fail "full disk: message '$message'"
  elif [ -n "$left" ]; then fail "full disk: left $left"
  else echo "ok: full disk: exit $code: $message"; fi
else
  echo "full disk case skipped: no tmpfs could be mounted"
fi
finish
