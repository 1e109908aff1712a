#!/usr/bin/env bash
# A player whose 16-pixel font is damaged still runs, and names the block on standard error when it
# was started from a terminal (script gives it one), but says nothing when its output goes to a file.
source "$(dirname "$0")/lib.sh"
intro=$1 introtool=$2
command -v script >/dev/null || { echo "skipped: no script(1)"; exit 0; }
start_xvfb 1280x720
cp "$intro" "$work/damaged"
offset=$("$introtool" info "$intro" | awk '$1 == "KLUVF16" { print $3 }')
# The third byte of the packed font's stated size: the stream then ends long before that size.
printf '\x7f' | dd of="$work/damaged" bs=1 seek=$((offset + 8 + 6)) conv=notrunc status=none
expected="intro: KLUVF16 (16-pixel font): its packed stream is damaged; left out"

SDL_AUDIODRIVER=dummy script -qec "$work/damaged & p=\$!; sleep 2; kill \$p; wait \$p" /dev/null >"$work/tty.log" 2>&1 ||
  { cat "$work/tty.log" >&2; fail "the damaged player did not end with exit code 0 under a terminal"; }
tr -d '\r' <"$work/tty.log" | grep -qx "$expected" || { cat "$work/tty.log" >&2; fail "no line naming the damaged font"; }

start_intro "$work/damaged" SDL_AUDIODRIVER=dummy
sleep 2
kill -TERM "$intro_pid"
code=0
wait "$intro_pid" || code=$?
intro_pid=""
[ "$code" -eq 0 ] || fail "exit code $code after SIGTERM"
[ ! -s "$work/intro.log" ] || { cat "$work/intro.log" >&2; fail "the player wrote to a file that is not a terminal"; }
echo "ok: the damaged block named on a terminal, silence otherwise"
