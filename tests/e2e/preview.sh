#!/usr/bin/env bash
# introtool preview, driven as an author would: a manifest in a folder of its own is shown in a
# window; a colour field saved by rename and a text file saved in place come on screen (the
# milliseconds are printed); a broken manifest keeps the last good picture and prints its error
# once; the fix comes back; SPACE freezes the picture; ESC quits with exit code 0. The preview
# never writes the files, and its music reaches SDL's disk audio driver. With --keep-time a change
# goes on from the frame reached.
source "$(dirname "$0")/lib.sh"
intro=$1 introtool=$2
src=$(cd "$(dirname "$0")/../.." && pwd)
prod="$work/production"
mkdir "$prod"
cp "$src/assets/font16.png" "$src/assets/font32.png" "$src/assets/music.xm" "$prod/"
printf 'I' >"$prod/top.txt"
write_manifest() {  # write_manifest BORDER_COLOUR [EXTRA LINE]: the manifest, saved by rename
  cat >"$prod/manifest.new" <<TOML
screen_mode = 2
width = 640
height = 360
title = "PREVIEW TEST"
flag_starfield = 0
flag_scroller16 = 0
flag_scroller32 = 0
flag_border_bars = 1
flag_moving_bars = 0
flag_colour_cycle = 0
flag_music = 1
flag_logo = 0
flag_top_line = 1
flag_bottom_line = 1
flag_bobs = 0
border_percent = 30
border_bar_colour = "$1"
top_line_scrolls = 0
bottom_line_scrolls = 1
bottom_line_speed = 3
${2:-}
[texts]
text1 = { file = "top.txt" }
text4 = "A SCROLLING LINE KEEPS THE PICTURE MOVING ... "
[payloads]
font16 = "font16.png"
font32 = "font32.png"
music = "music.xm"
TOML
  mv "$prod/manifest.new" "$prod/manifest.toml"
}
# count FILE red|green|white: pixels clearly of that colour in the top third of a screenshot,
# counted on every other row and column.
count() {
  convert "$1" -crop 100%x34%+0+0 +repage -sample 50% -format %c histogram:info:- |
    awk -v want="$2" '{ gsub(/[(),:]/, " "); n = $1; r = $2; g = $3; b = $4;
      if ((want == "red" && r > 120 && g < 70 && b < 70) || (want == "green" && g > 120 && r < 70 && b < 70) ||
          (want == "white" && r > 200 && g > 200 && b > 200)) s += n } END { print s + 0 }'
}
shot() { import -window "$id" "$1"; }
# shown_after_save WANT MIN: waits for a screenshot with at least MIN pixels of WANT and prints the
# milliseconds from the save to the end of that screenshot (an upper bound of the delay). The
# preview's goal is half a second; that speed is measured by bench_rebuild and printed here, while
# the test itself allows five seconds, so a busy machine cannot fail it.
shown_after_save() {
  local start=$(date +%s%N) taken n=0
  while :; do
    shot "$work/s.png"
    taken=$(date +%s%N)
    n=$(count "$work/s.png" "$1")
    [ "$n" -ge "$2" ] && { echo "$(( (taken - start) / 1000000 ))"; return 0; }
    [ $(( taken - start )) -gt 5000000000 ] && fail "no $1 on screen within five seconds of saving ($n pixels)"
    sleep 0.02
  done
}

write_manifest "0x00808080"
start_xvfb 1280x1024
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/audio.raw" "$introtool" preview "$prod/manifest.toml" --player "$intro" >"$work/intro.log" 2>&1 &
intro_pid=$!
id=$(wait_window "PREVIEW TEST")
sleep 0.5
shot "$work/first.png"
white_i=$(count "$work/first.png" white)
[ "$white_i" -gt 10 ] || fail "the top line is not drawn ($white_i white pixels)"

# A colour field, saved by rename.
write_manifest "0x000000FF"
ms_colour=$(shown_after_save red 120)
# A text, saved in place (same inode).
printf 'WWWWWWWW' >>"$prod/top.txt"
ms_text=$(shown_after_save white $((white_i * 4)))

# A broken manifest: the last good picture stays, the error is printed once even when saved again.
printf 'border_bar_colour = = 3\n' >>"$prod/manifest.toml"
sleep 0.8
printf '\n' >>"$prod/manifest.toml"
sleep 0.8
kill -0 "$intro_pid" || fail "the preview ended on a broken manifest"
shot "$work/broken.png"
[ "$(count "$work/broken.png" red)" -ge 120 ] || fail "the last good picture is gone after a broken save"
errors=$(grep -c "manifest.toml:" "$work/intro.log" || true)
[ "$errors" -eq 1 ] || { cat "$work/intro.log" >&2; fail "the error was printed $errors times, not once"; }
grep -q "manifest.toml:2[0-9]" "$work/intro.log" || { cat "$work/intro.log" >&2; fail "the error names no line"; }
# The fix.
write_manifest "0x0000FF00"
ms_fix=$(shown_after_save green 120)
grep -q "fixed" "$work/intro.log" || fail "no word of the fix"

# SPACE pauses: two screenshots apart in time are equal; running, they differ.
shot "$work/run1.png"; sleep 0.3; shot "$work/run2.png"
cmp -s <(convert "$work/run1.png" rgb:-) <(convert "$work/run2.png" rgb:-) && fail "the picture does not move while running"
xdotool windowfocus --sync "$id" key --window "$id" space
sleep 0.3
shot "$work/p1.png"; sleep 0.4; shot "$work/p2.png"
cmp -s <(convert "$work/p1.png" rgb:-) <(convert "$work/p2.png" rgb:-) || fail "the picture moves while paused"
xdotool getwindowname "$id" | grep -q paused || fail "the title does not say paused"
# RIGHT while paused: one frame on, as the title's frame number tells.
frame_number() { xdotool getwindowname "$id" | sed -n 's/.*| frame \([0-9]*\) |.*/\1/p'; }
before=$(frame_number)
xdotool key --window "$id" Right
sleep 0.3
after=$(frame_number)
[ "$after" -eq $((before + 1)) ] || fail "RIGHT went from frame $before to $after"

xdotool windowfocus --sync "$id" key --window "$id" Escape
for _ in $(seq 50); do kill -0 "$intro_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$intro_pid" 2>/dev/null && fail "ESC did not end the preview"
code=0; wait "$intro_pid" || code=$?; intro_pid=""
[ "$code" -eq 0 ] || { cat "$work/intro.log" >&2; fail "exit code $code"; }
printf 'IWWWWWWWW' | cmp -s - "$prod/top.txt" || fail "the preview changed a watched file"
# The music went to SDL's disk audio driver: it must not be silent.
peak=$(od -An -v -t d2 -w2 "$work/audio.raw" | awk '{v=$1<0?-$1:$1; if(v>m)m=v} END{print m+0}')
[ "$peak" -gt 1000 ] || fail "the preview's music is silent (peak $peak)"
# --keep-time: after a change the production goes on from the frame it had reached.
SDL_AUDIODRIVER=dummy "$introtool" preview "$prod/manifest.toml" --player "$intro" --keep-time >"$work/keep.log" 2>&1 &
intro_pid=$!
id=$(wait_window "PREVIEW TEST")
for _ in $(seq 100); do n=$(frame_number); [ "${n:-0}" -ge 120 ] && break; sleep 0.1; done
[ "${n:-0}" -ge 120 ] || fail "the keep-time preview did not reach frame 120"
sed 's/^title = .*/title = "KEPT TIME"/' "$prod/manifest.toml" >"$prod/manifest.new" && mv "$prod/manifest.new" "$prod/manifest.toml"
for _ in $(seq 50); do xdotool getwindowname "$id" | grep -q "^KEPT TIME | frame" && break; sleep 0.1; done
kept=$(frame_number)
xdotool getwindowname "$id" | grep -q "^KEPT TIME" || fail "the keep-time preview did not pick up the change"
[ "$kept" -ge 120 ] || fail "--keep-time started again from frame $kept"
xdotool windowfocus --sync "$id" key --window "$id" Escape
code=0; wait "$intro_pid" || code=$?; intro_pid=""
[ "$code" -eq 0 ] || { cat "$work/keep.log" >&2; fail "exit code $code with --keep-time"; }

echo "ok: colour on screen after ${ms_colour} ms, text after ${ms_text} ms, fix after ${ms_fix} ms; error printed once; pause holds; music peak $peak; --keep-time went on at frame $kept; exit 0"
