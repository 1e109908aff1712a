#!/usr/bin/env bash
# Picture and sound in step: a production of our own whose only picture is the 16-pixel scroller
# (capped at 100 frames per second) with a text of spaces and then a row of blocks, and whose
# music is silence with one loud hit at row R (a row lasts 10 ms, so row R sounds at player frame
# R). R is the player frame where the first block comes into the picture, found with
# `introtool render`. In the exported MP4 and WebM (60 fps), decoded by ffmpeg, the first frame
# with something on it and the first loud sample are less than one video frame apart. The MP4 is
# left at its default length: one pass of that module.
#   sync.sh INTROTOOL PLAYER GEN_SYNC_MODULE SOURCE_DIR
set -euo pipefail
tool=$1 player=$2 gen=$3 src=$4
source "$(dirname "$0")/lib.sh"

build() {  # build HIT_ROW: the production with the hit at that row, as $work/sync
  "$gen" "$work/sync.xm" "$1"
  cat >"$work/sync.toml" <<TOML
flag_starfield = 0
flag_scroller16 = 1
flag_scroller32 = 0
flag_border_bars = 0
flag_moving_bars = 0
flag_colour_cycle = 0
flag_music = 1
flag_logo = 0
flag_top_line = 0
flag_bottom_line = 0
flag_bobs = 0
screen_mode = 2
width = 640
height = 360
[texts]
text2 = "        ####"
[payloads]
font16 = "$src/assets/font16.png"
music = "$work/sync.xm"
TOML
  "$tool" build "$work/sync.toml" -o "$work/sync" --player "$player" >/dev/null
}

build -1
"$tool" render "$work/sync" --frames 200 --out "$work/png" >/dev/null
hit=""
for ((i = 1; i < 200; i++)); do
  f=$(printf '%s/png/frame-%05d.png' "$work" $i)
  if ! cmp -s "$f" "$work/png/frame-00000.png"; then hit=$i; break; fi
done
[ -n "$hit" ] || { echo "FAIL: the scroller's blocks never came into the picture"; exit 1; }
echo "the blocks appear at player frame $hit ($((hit * 10)) ms); the hit goes to row $hit"
build "$hit"

for ext in mp4 webm; do
  out="$work/sync.$ext"
  if [ $ext = mp4 ]; then
    # No length given: one pass of the module, (hit / 256 + 2) patterns of 256 rows of 10 ms.
    "$tool" video "$work/sync" "$out" --quiet
    rows=$(( (hit / 256 + 2) * 256 ))
    expect "default length in frames" "$(ffprobe -v error -count_frames -select_streams v:0 \
      -show_entries stream=nb_read_frames -of default=nw=1:nk=1 "$out")" $(( (rows * 6 + 5) / 10 ))
  else
    "$tool" video "$work/sync" "$out" --seconds $(( hit / 100 + 2 )) --quiet
  fi
  # Brightest luma of each decoded frame; black frames stay at the limited range's 16.
  frame=$(ffprobe -v error -f lavfi -i "movie=$out,signalstats" -show_entries frame_tags=lavfi.signalstats.YMAX \
            -of csv=p=0 | awk '!seen && $1 > 64 { print NR - 1; seen = 1 }')
  sample=$(ffmpeg -v error -i "$out" -map 0:a -ac 1 -f s16le -c:a pcm_s16le - | od -An -v -td2 -w2 |
             awk '!seen && ($1 > 3000 || $1 < -3000) { print NR - 1; seen = 1 }')
  if [ -z "$frame" ] || [ -z "$sample" ]; then fail "$ext: no picture event ($frame) or no sound event ($sample)"; continue; fi
  # Compared in 1/240000 s: frame * 4000 against sample * 5.
  gap=$(( frame * 4000 - sample * 5 ))
  echo "$ext: picture at frame $frame ($(( frame * 1000 / 60 )) ms), sound at sample $sample ($(( sample / 48 )) ms)"
  if [ ${gap#-} -lt 4000 ]; then echo "ok: $ext in step"; else fail "$ext: picture and sound $(( gap / 240 )) ms apart"; fi
done
finish
