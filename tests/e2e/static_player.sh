#!/usr/bin/env bash
# The self-contained player (a build with INTRO_DEPS_PREFIX): its dynamic section names only
# glibc's libraries, no symbol asks for a glibc newer than 2.34, and it runs where SDL2, libpng and
# libopenmpt are not installed: in a mount namespace with /dev/null over every such file on the
# system, it shows the default production (lit pixels), plays its music through SDL's disk audio
# driver (not silent) and ends with exit code 0 on a click.
source "$(dirname "$0")/lib.sh"
intro=$1 introtool=$2
max_glibc=2.34

needed=$(readelf -d "$intro" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
for lib in $needed; do
  case "$lib" in
    libc.so.6|libm.so.6|libdl.so.2|libpthread.so.0|librt.so.1|ld-linux-x86-64.so.2) ;;
    *) fail "the player needs $lib, which is not part of glibc (NEEDED: $(echo $needed))" ;;
  esac
done
newest=$(objdump -T "$intro" | grep -o 'GLIBC_[0-9.]*' | sed 's/GLIBC_//' | sort -uV | tail -1)
[ -n "$newest" ] || fail "objdump -T shows no glibc symbol versions"
if [ "$(printf '%s\n%s\n' "$newest" "$max_glibc" | sort -V | tail -1)" != "$max_glibc" ]; then
  fail "the player asks for glibc $newest, newer than $max_glibc: $(objdump -T "$intro" | grep "GLIBC_$newest" | awk '{print $NF}' | tr '\n' ' ')"
fi

# Without its data blocks (the .kluv section) the player itself stays under 4 MB.
size=$(stat -c %s "$intro")
blocks_hex=$(readelf -SW "$intro" | sed -n 's/.*\] \.kluv *PROGBITS *[0-9a-f]* [0-9a-f]* \([0-9a-f]*\).*/\1/p')
[ -n "$blocks_hex" ] || fail "the player has no .kluv section"
code=$((size - 16#$blocks_hex))
echo "ok: $size bytes, of which $((16#$blocks_hex)) data blocks and $code the player itself"
((code < 4000000)) || fail "the player is $code bytes without its data blocks, over 4000000"

# Every file of the libraries, wherever a package put it (symbolic links lead to them).
mapfile -t hidden < <(find /usr /lib /opt -xdev -type f \( -name 'libSDL2*.so*' -o -name 'libSDL2-2.0*' \
                        -o -name 'libpng16*.so*' -o -name 'libopenmpt*.so*' \) 2>/dev/null | sort -u)
[ ${#hidden[@]} -gt 0 ] || echo "note: no shared SDL2, libpng or libopenmpt on this system to hide"
unshare_cmd=(unshare -m)
[ "$(id -u)" -eq 0 ] || unshare_cmd=(unshare -r -m)
"${unshare_cmd[@]}" true 2>/dev/null || { echo "SKIP: no mount namespace here (unshare -m needs root)"; exit 77; }
cat >"$work/hidden.sh" <<SCRIPT
#!/usr/bin/env bash
# In a mount namespace of its own: the libraries read as empty files, then the player starts.
set -e
for f in ${hidden[*]@Q}; do mount --bind /dev/null "\$f"; done
for f in ${hidden[*]@Q}; do [ ! -s "\$f" ] || { echo "\$f is still there" >&2; exit 99; }; done
exec "\$@"
SCRIPT
printf '#!/bin/sh\nexec %s "%s" "%s"\n' "${unshare_cmd[*]}" "$work/hidden.sh" "$intro" >"$work/start.sh"
chmod +x "$work/hidden.sh" "$work/start.sh"

start_xvfb 1280x720
title=$("$introtool" info "$intro" | sed -n 's/^  title *"\(.*\)"$/\1/p')
[ -n "$title" ] || fail "no title in the player"
start_intro "$work/start.sh" SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/audio.raw" SDL_DISKAUDIODELAY=1
wait_window "$title" >/dev/null
sleep 2
id=$(wait_window "$title")
import -window root "$work/screen.png"
lit=$(lit_pixels "$work/screen.png")
[ "$lit" -gt 500 ] || fail "the screen is nearly black ($lit lit pixels)"
click_and_wait 640 360
peak=$(od -An -v -t d2 -w2 "$work/audio.raw" 2>/dev/null | awk '{v=$1<0?-$1:$1; if(v>m)m=v} END{print m+0}')
[ "$peak" -gt 1000 ] || fail "the music is silent (peak $peak)"
echo "ok: NEEDED $(echo $needed), glibc <= $newest, ${#hidden[@]} library files hidden, $lit lit pixels, audio peak $peak, exit code 0"
