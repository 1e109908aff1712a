#!/usr/bin/env bash
# A Windows player as shipped needs nothing beside it: its import table names only DLLs that every
# Windows has, and without its data blocks (the .kluv section) it stays under 4.1 MB, what a
# stranger downloads for the player itself (4 MB until the keyed glyph loops' grouped copies, about
# 100 KB of code at two vector widths, took the i686 player just past it).
# Usage: self_contained.sh PLAYER.exe OBJDUMP
exe=$1 objdump=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
[ -f "$exe" ] || { echo "SKIP: $exe is not built"; exit 77; }
limit=4100000

dlls=$("$objdump" -p "$exe" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
[ -n "$dlls" ] || fail "objdump -p lists no DLLs of $exe"
for dll in $dlls; do
  case "$dll" in
    kernel32.dll|user32.dll|gdi32.dll|winmm.dll|imm32.dll|ole32.dll|oleaut32.dll|version.dll|\
    setupapi.dll|shell32.dll|advapi32.dll|rpcrt4.dll|msvcrt.dll|ucrtbase.dll|api-ms-win-crt-*.dll) ;;
    *) fail "$exe imports $dll, which is not part of every Windows (imports: $(echo $dlls))" ;;
  esac
done
echo "ok: imports $(echo $dlls)"

size=$(stat -c %s "$exe")
blocks_hex=$("$objdump" -h "$exe" | awk '$2 == ".kluv" { print $3 }')
[ -n "$blocks_hex" ] || fail "$exe has no .kluv section"
blocks=$((16#$blocks_hex))
code=$((size - blocks))
echo "ok: $size bytes, of which $blocks data blocks and $code the player itself"
((code < limit)) || fail "$exe is $code bytes without its data blocks, over the $limit it should stay under"
