#!/usr/bin/env bash
# Makes the fresh wine prefix that the Windows players' tests of this run share (a prefix takes
# half a minute or more to make; a wine start in a made one a second or two).
# Usage: wineprefix.sh PREFIX
set -euo pipefail
command -v wine >/dev/null || { echo "SKIP: wine is missing (apt-get install wine wine64 wine32:i386)"; exit 77; }
prefix=$1
export WINEPREFIX=$prefix WINEDEBUG=-all
[ -d "$prefix" ] && { wineserver -k 2>/dev/null || true; rm -rf "$prefix"; }
# No display: wineboot would otherwise open its "updating the configuration" window on the desktop.
env -u DISPLAY -u WAYLAND_DISPLAY wineboot -i >/dev/null 2>&1 || true
wineserver -w
[ -f "$prefix/system.reg" ] || { echo "FAIL: wineboot made no prefix at $prefix"; exit 1; }
echo "ok: wine prefix $prefix ($(wine --version))"
