#!/usr/bin/env bash
# Lossless export against the reference renderers: every video frame of a --lossless MKV, decoded
# by ffmpeg, equals the `introtool render` PNG of the player frame in effect at its time (frame k at
# 60 fps, or --fps F, shows player frame floor(k * cap / F)), and its FLAC audio equals
# `introtool wav`.
#   lossless.sh INTROTOOL PLAYER CAP SECONDS [--fps F | --scale K | --size WxH]
# The options go to `introtool video`; with --size WxH the reference frames are enlarged by the
# whole factor with ffmpeg's nearest-neighbour scaler and padded, centred, with black. Without
# --size or --scale a windowed production's picture is stretched over its window: the reference frames
# are stretched with ImageMagick's point filter (pixel centres mapped onto the picture, as a
# window's nearest-neighbour stretch does).
set -euo pipefail
tool=$1 player=$2 cap=$3 seconds=$4
shift 4
source "$(dirname "$0")/lib.sh"
fps=60
args=("$@")
for ((i = 0; i + 1 < ${#args[@]}; i++)); do [ "${args[i]}" = --fps ] && fps=${args[i + 1]}; done
"$tool" video "$player" "$work/out.mkv" --lossless --seconds "$seconds" --quiet "$@"
frames=$(awk -v s="$seconds" -v f=$fps 'BEGIN { printf "%d", s * f + 0.5 }')
playerFrames=$(( (frames - 1) * cap / fps + 1 ))
"$tool" render "$player" --frames "$playerFrames" --out "$work/png" >/dev/null

width=$(probe "$work/out.mkv" v:0 width)
height=$(probe "$work/out.mkv" v:0 height)
expect codec "$(probe "$work/out.mkv" v:0 codec_name)/$(probe "$work/out.mkv" a:0 codec_name)" ffv1/flac
filter=null
pw=$(ffprobe -v error -show_entries stream=width -of default=nw=1:nk=1 "$work/png/frame-00000.png")
ph=$(ffprobe -v error -show_entries stream=height -of default=nw=1:nk=1 "$work/png/frame-00000.png")
if [ "${1:-}" = --size ]; then
  k=$(( width / pw < height / ph ? width / pw : height / ph ))
  filter="scale=$((pw * k)):$((ph * k)):flags=neighbor,pad=$width:$height:$(( (width - pw * k) / 2 )):$(( (height - ph * k) / 2 )):black"
fi
if { [ $# -eq 0 ] || [ "$1" = --fps ]; } && [ "${width}x$height" != "${pw}x$ph" ]; then
  command -v convert >/dev/null || { echo "ImageMagick's convert not installed: skipped"; exit 77; }
  for png in "$work"/png/frame-*.png; do
    convert "$png" -filter point -resize "${width}x$height!" -depth 8 rgb:-
  done >"$work/reference.rgb"
  echo "reference: ${pw}x$ph pictures stretched to ${width}x$height"
else
  ffmpeg -v error -i "$work/png/frame-%05d.png" -vf "$filter" -f rawvideo -pix_fmt rgb24 "$work/reference.rgb"
fi
ffmpeg -v error -i "$work/out.mkv" -map 0:v -f rawvideo -pix_fmt rgb24 "$work/video.rgb"
frameBytes=$((width * height * 3))
for ((k = 0; k < frames; k++)); do
  dd if="$work/reference.rgb" bs=$frameBytes skip=$((k * cap / fps)) count=1 status=none
done >"$work/expected.rgb"
expect "decoded bytes" "$(stat -c %s "$work/video.rgb")" "$(stat -c %s "$work/expected.rgb")"
if at=$(cmp "$work/video.rgb" "$work/expected.rgb" | awk '{ print $5 }' | tr -d ,) && [ -z "$at" ]; then
  echo "ok: $frames frames ${width}x$height equal the rendered player frames"
else
  fail "video frame $(( (at - 1) / frameBytes )) differs from player frame $(( (at - 1) / frameBytes * cap / fps ))"
fi

"$tool" wav "$player" "$work/music.wav" --seconds "$seconds" >/dev/null
tail -c +45 "$work/music.wav" >"$work/music.raw"
ffmpeg -v error -i "$work/out.mkv" -map 0:a -f s16le -c:a pcm_s16le "$work/audio.raw"
expect "audio rate" "$(probe "$work/out.mkv" a:0 sample_rate)" 44100
if cmp -s "$work/audio.raw" "$work/music.raw"; then
  echo "ok: $(( $(stat -c %s "$work/audio.raw") / 4 )) audio frames equal introtool wav"
else
  fail "FLAC audio ($(stat -c %s "$work/audio.raw") bytes) differs from introtool wav ($(stat -c %s "$work/music.raw") bytes)"
fi
finish
