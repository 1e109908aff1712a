#!/usr/bin/env bash
# The font code built for the browser (tests/web/font_check.cpp: production/font.cpp on the wasm
# FreeType of scripts/build-deps.sh, run under node) makes the same image bytes as `introtool font`
# for a table of fonts, cell sizes and styles: the outline fonts DejaVu Sans Bold (the one the
# default production's font images come from, tools/gen_fonts.cpp), DejaVu Sans and DejaVu Sans
# Mono, and the bitmap font Spleen in gzip-compressed PCF form.
# Usage: font_same.sh NODE FONT-CHECK.js INTROTOOL WORK
# Exit 77 (skipped) when the check program is not built (no emscripten, or no wasm FreeType).
set -euo pipefail
node=$1 check=$2 introtool=$3 work=$4
[ -f "$check" ] || { echo "SKIP: $check is not built (emscripten and scripts/build-web.sh with the wasm FreeType)"; exit 77; }
dejavu=/usr/share/fonts/truetype/dejavu
spleen=/usr/share/fonts/X11/misc
rm -rf "$work" && mkdir -p "$work"
# Debian's FreeType reads driver settings from the environment (a page's never does): introtool
# draws with the built-in ones here, as the page does.
unset FREETYPE_PROPERTIES

# FONT CELL STYLE: STYLE in font-check's words; introtool's options follow from it.
cases=(
  "$dejavu/DejaVuSans-Bold.ttf 16 -"
  "$dejavu/DejaVuSans-Bold.ttf 32 -"
  "$dejavu/DejaVuSans-Bold.ttf 32 gradient=#FFE040,#FF4040,#8040FF outline=#000080"
  "$dejavu/DejaVuSans.ttf 16 shadow=#404040"
  "$dejavu/DejaVuSans.ttf 32 gradient=#FFFFFF,#40A0FF shadow=0x00202020"
  "$dejavu/DejaVuSansMono.ttf 16 pixel"
  "$dejavu/DejaVuSansMono.ttf 32 pixel outline=#FF0000"
  "$spleen/spleen-8x16.pcf.gz 16 pixel"
  "$spleen/spleen-16x32.pcf.gz 32 pixel gradient=#FFFFFF,#808080"
)
failures=0 compared=0
for entry in "${cases[@]}"; do
  read -r font cell style <<<"$entry"
  [ -f "$font" ] || { echo "note: $font is not installed; its case is left out"; continue; }
  styles=() options=()
  for s in $style; do
    case "$s" in
      -) ;;
      pixel) styles+=(pixel) options+=(--pixel) ;;
      *=*) styles+=("$s") options+=("--${s%%=*}" "${s#*=}") ;;
    esac
  done
  name="$(basename "$font")-$cell-$(echo "$style" | tr -c 'A-Za-z0-9\n' _)"
  mkdir -p "$work/$name"
  "$introtool" font "$font" -o "$work/$name" --size "$cell" "${options[@]}" >/dev/null
  "$node" "$check" "$font" "$cell" "$work/$name/wasm.png" "${styles[@]}" >/dev/null
  compared=$((compared + 1))
  if cmp -s "$work/$name/font$cell.png" "$work/$name/wasm.png"; then
    echo "ok: $(basename "$font") $cell $style"
  else
    echo "FAIL: $(basename "$font") $cell $style: the wasm font code's image differs from introtool font's" \
         "($(cmp "$work/$name/font$cell.png" "$work/$name/wasm.png" 2>&1 | head -1))"
    failures=$((failures + 1))
  fi
done
[ "$compared" -gt 0 ] || { echo "SKIP: none of the fonts is installed (fonts-dejavu-core, fonts-spleen)"; exit 77; }
[ "$failures" -eq 0 ]
