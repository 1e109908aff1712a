#!/usr/bin/env bash
# With SDL's disk audio driver the intro's music writes samples to a file: they must not be silent.
source "$(dirname "$0")/lib.sh"
intro=$1 introtool=$2
start_xvfb 1280x720
title=$("$introtool" info "$intro" | sed -n 's/^  title *"\(.*\)"$/\1/p')
start_intro "$intro" SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/audio.raw" SDL_DISKAUDIODELAY=1
wait_window "$title" >/dev/null
sleep 3
click_and_wait 640 360
[ -s "$work/audio.raw" ] || fail "no audio was written"
peak=$(od -An -v -t d2 -w2 "$work/audio.raw" | awk '{v=$1<0?-$1:$1; if(v>m)m=v} END{print m+0}')
bytes=$(stat -c %s "$work/audio.raw")
[ "$peak" -gt 1000 ] || fail "the music is silent (peak $peak over $bytes bytes)"
echo "ok: $bytes bytes of audio, peak $peak"
