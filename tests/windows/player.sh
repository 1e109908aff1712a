#!/usr/bin/env bash
# A Windows player (intro.exe or intro32.exe) as shipped, under wine on a private Xvfb: it opens its
# 1280 x 720 full-screen display with the production's title, shows the default production (the
# border bars on the rows where the headless reference frame has them, the top line's letters,
# stars and the scroller between the bars), plays its music through SDL's disk audio driver (not
# silent), and a left click ends it with exit code 0.
# Usage: player.sh PLAYER.exe INTROTOOL WINEPREFIX
source "$(dirname "$0")/lib.sh"
exe=$1 introtool=$2
use_prefix "$3"
[ -f "$exe" ] || skip "$exe is not built"

title=$("$introtool" info "$exe" | sed -n 's/^  title *"\(.*\)"$/\1/p')
[ -n "$title" ] || fail "no title in $exe"
# The reference: the same production rendered headless by the native introtool.
"$introtool" render "$exe" --frames 150 --out "$work/reference" >/dev/null
reference_bars=$(bar_rows "$work/reference/frame-00149.png" | tr '\n' ' ')
[ -n "$reference_bars" ] || fail "the reference frame has no bar rows"

start_xvfb 1280x720
# No SDL_DISKAUDIODELAY: SDL's Windows getenv keeps one buffer for every value, so a second
# variable read would replace the file name.
start_wine "$exe" SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$(winpath "$work/audio.raw")"
wait_window "$title" >/dev/null
first_bar=${reference_bars%% *}
last_bar=$(echo "$reference_bars" | awk '{ print $NF }')
lit_in() {  # lit_in Y0 Y1: lit pixels of the screenshot between two rows
  convert "$work/screen.png" -crop "1280x$(($2 - $1))+0+$1" +repage -colorspace Gray -threshold 10% \
    -format '%[fx:int(mean*w*h)]' info:
}
# The scroller enters from the right edge a few seconds in (later on a busy machine): screenshots
# until it is there. About a thousand lit pixels between the bars are stars; its letters bring
# the count well above.
for _ in $(seq 20); do
  sleep 1
  import -window root "$work/screen.png"
  middle=$(lit_in $((first_bar + 8)) $((last_bar - 8)))
  [ "$middle" -gt 1300 ] && break
done
[ "$middle" -gt 1300 ] || fail "no scroller between the bars ($middle lit pixels)"
# SDL may replace its first window while it switches to full screen: look it up once settled.
id=$(wait_window "$title")
eval "$(xdotool getwindowgeometry --shell "$id")"
[ "$WIDTH" = 1280 ] && [ "$HEIGHT" = 720 ] || fail "the display is ${WIDTH}x${HEIGHT}, not 1280x720"
row_lit_fractions "$work/screen.png" >"$work/rows"
for row in $reference_bars; do
  awk -v r="$row" '$1 == r && $2 < 0.98 { exit 1 }' "$work/rows" ||
    fail "row $row is a border bar in the reference frame but not on the screen ($(awk -v r="$row" '$1 == r' "$work/rows"))"
done
top=$(lit_in 0 "$first_bar")
[ "$top" -gt 1000 ] || fail "the top line shows no letters ($top lit pixels above the bars)"

xdotool mousemove 640 360 click 1
wait_gone 10
[ -s "$work/audio.raw" ] || fail "no audio was written"
peak=$(peak_of "$work/audio.raw")
[ "$peak" -gt 1000 ] || fail "the music is silent (peak $peak)"
echo "ok: $(basename "$exe") full screen ${WIDTH}x${HEIGHT}, bars on rows $first_bar..$last_bar, $top + $middle lit pixels," \
     "$(stat -c %s "$work/audio.raw") bytes of audio with peak $peak, exit code 0 after a click"
