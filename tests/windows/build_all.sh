#!/usr/bin/env bash
# One manifest, three players: introtool build --target all over the Linux, x86-64 and i686
# players makes NAME, NAME.exe and NAME32.exe with the production in each (the Windows ones with
# our sound DLL in the library block); the Windows ones run under wine as built (the example's
# 960 x 540 window, a picture, exit code 0 on a click).
# Usage: build_all.sh INTROTOOL INTRO INTRO.exe INTRO32.exe MANIFEST WINEPREFIX
source "$(dirname "$0")/lib.sh"
introtool=$1 manifest=$5
use_prefix "$6"
for f in "$2" "$3" "$4"; do [ -f "$f" ] || skip "$f is not built"; done
mkdir "$work/players" "$work/out"
cp "$2" "$work/players/intro"
cp "$3" "$work/players/intro.exe"
cp "$4" "$work/players/intro32.exe"
# Our sound DLLs from the same builds, which build puts into the Windows players' library blocks.
cp "$(dirname "$3")/sound.dll" "$(dirname "$4")/sound32.dll" "$work/players/"
"$introtool" build "$manifest" --target all --players "$work/players" -o "$work/out/made.exe" >"$work/build.log" 2>&1 ||
  { cat "$work/build.log" >&2; fail "build --target all failed"; }
title=$(sed -n 's/^title = "\(.*\)"$/\1/p' "$manifest")
for pair in made:linux made.exe:windows-x64 made32.exe:windows-x86; do
  file=$work/out/${pair%%:*} kind=${pair#*:}
  info=$("$introtool" info "$file") || fail "introtool info $file failed"
  echo "$info" | head -1 | grep -q ": $kind player," || fail "$file is not a $kind player: $(echo "$info" | head -1)"
  echo "$info" | grep -q "^  title *\"$title\"$" || fail "$file does not carry the title '$title'"
done
cmp -s "$3" "$work/players/intro.exe" || fail "the template player was changed"

start_xvfb 1280x720
for exe in made.exe made32.exe; do
  start_wine "$work/out/$exe" SDL_AUDIODRIVER=dummy
  wait_window "$title" >/dev/null
  for _ in $(seq 20); do  # the first frame can take seconds under wine (SDL tries Direct3D first)
    sleep 1
    id=$(wait_window "$title")
    import -window "$id" "$work/window.png"
    lit=$(lit_pixels "$work/window.png")
    [ "$lit" -gt 2000 ] && break
  done
  eval "$(xdotool getwindowgeometry --shell "$id")"
  [ "$WIDTH" = 960 ] && [ "$HEIGHT" = 540 ] || fail "$exe: the window is ${WIDTH}x${HEIGHT}, not 960x540"
  [ "$lit" -gt 2000 ] || fail "$exe: the window is nearly black ($lit lit pixels)"
  xdotool mousemove $((X + 480)) $((Y + 270)) click 1
  wait_gone 10
  echo "$exe: a ${WIDTH}x${HEIGHT} window, $lit lit pixels, exit code 0"
done
echo "ok: made, made.exe and made32.exe from one manifest"
