#!/usr/bin/env bash
# MP4, WebM and GIF exports of a production, checked with ffprobe and ffmpeg: codecs, sizes, frame
# rate, frame count, audio starting at 0 with the video and ending within one frame of it, and a
# clean decode.
#   formats.sh INTROTOOL PLAYER WIDTH HEIGHT
set -euo pipefail
tool=$1 player=$2 width=$3 height=$4
source "$(dirname "$0")/lib.sh"

# check FILE VCODEC ACODEC WIDTH HEIGHT FPS FRAMES
check() {
  local file=$1 vcodec=$2 acodec=$3 w=$4 h=$5 fps=$6 frames=$7
  echo "== $(basename "$file")"
  expect "video codec" "$(probe "$file" v:0 codec_name)" "$vcodec"
  expect size "$(probe "$file" v:0 width)x$(probe "$file" v:0 height)" "${w}x$h"
  expect "frame rate" "$(probe "$file" v:0 r_frame_rate)" "$fps/1"
  expect "decoded frames" "$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames \
                             -of default=nw=1:nk=1 "$file")" "$frames"
  expect "first video time" "$(ffprobe -v error -select_streams v:0 -show_entries frame=pts_time -read_intervals '%+#1' \
                               -of default=nw=1:nk=1 "$file")" 0.000000
  local errors
  errors=$(ffmpeg -v error -i "$file" -f null - 2>&1 || echo "ffmpeg failed")
  expect "decode errors" "$errors" ""
  if [ "$acodec" = none ]; then
    expect "audio streams" "$(ffprobe -v error -select_streams a -show_entries stream=index -of csv "$file")" ""
    return
  fi
  expect "audio codec" "$(probe "$file" a:0 codec_name)" "$acodec"
  expect "audio rate" "$(probe "$file" a:0 sample_rate)" 48000
  expect "audio channels" "$(probe "$file" a:0 channels)" 2
  # The first decoded audio (after the encoder's priming, which the container says to drop).
  expect "first audio time" "$(ffprobe -v error -select_streams a:0 -show_entries frame=pts_time \
                               -of default=nw=1:nk=1 "$file" | head -1)" 0.000000
  local samples
  samples=$(( $(ffmpeg -v error -i "$file" -map 0:a -f s16le -c:a pcm_s16le - | wc -c) / 4 ))
  # Decoded audio length against the video's frames / fps: less than one frame apart.
  if awk -v s="$samples" -v n="$frames" -v f="$fps" 'BEGIN { d = s / 48000 - n / f; exit !(d < 1 / f && d > -1 / f) }'; then
    echo "ok: $samples audio samples for $frames frames"
  else
    fail "$samples audio samples (48 kHz) for $frames frames at $fps fps: more than a frame apart"
  fi
}

"$tool" video "$player" "$work/a.mp4" --seconds 1 --quiet
check "$work/a.mp4" h264 aac "$width" "$height" 60 60
expect "pixel format" "$(probe "$work/a.mp4" v:0 pix_fmt)" yuv420p
# +faststart: the index (moov) comes before the media data (mdat).
moov=$(grep -obUa moov "$work/a.mp4" | head -1 | cut -d: -f1)
mdat=$(grep -obUa mdat "$work/a.mp4" | head -1 | cut -d: -f1)
if [ -n "$moov" ] && [ -n "$mdat" ] && [ "$moov" -lt "$mdat" ]; then echo "ok: moov at $moov before mdat at $mdat"
else fail "moov ($moov) not before mdat ($mdat): no +faststart"; fi

"$tool" video "$player" "$work/b.webm" --frames 45 --fps 30 --quiet
check "$work/b.webm" vp9 opus "$width" "$height" 30 45

# Odd sizes are padded to even ones for 4:2:0; the picture sits in the middle.
"$tool" video "$player" "$work/c.mp4" --seconds 0.5 --size "$((width + 1))x$((height + 1))" --quiet
check "$work/c.mp4" h264 aac "$((width + 2))" "$((height + 2))" 60 30

"$tool" video "$player" "$work/d.gif" --seconds 0.5 --quiet
check "$work/d.gif" gif none "$width" "$height" 50 25
expect "leftovers" "$(ls -A "$work" | tr '\n' ' ')" "a.mp4 b.webm c.mp4 d.gif "
finish
