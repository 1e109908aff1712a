# Shared by the wine tests of the Windows players: the helpers of the Linux end-to-end tests (a
# private Xvfb, waiting for a window, clicking) plus running a Windows program under wine in the
# prefix that the test run made once (tests/windows/wineprefix.sh). A missing wine or prefix skips.
source "$(dirname "${BASH_SOURCE[0]}")/../e2e/lib.sh"

skip() { echo "SKIP: $*"; exit 77; }

# The wine server of a prefix outlives its programs for a few seconds, and with it the desktop
# process that holds the X display: a test must not inherit the previous test's (its Xvfb is
# gone), so each one stops the server before it starts and when it ends.
wine_cleanup() {
  [ -n "$intro_pid" ] && kill "$intro_pid" 2>/dev/null || true
  intro_pid=""
  [ -n "${WINEPREFIX:-}" ] && wineserver -k 2>/dev/null || true
  cleanup
}
trap wine_cleanup EXIT

# use_prefix PREFIX: every wine call of the script runs in it, quietly.
use_prefix() {
  command -v wine >/dev/null || skip "wine is missing (apt-get install wine wine64 wine32:i386)"
  [ -f "$1/system.reg" ] || skip "no wine prefix at $1 (made by the wine_prefix test)"
  WINEPREFIX=$(realpath "$1")
  export WINEPREFIX WINEDEBUG=-all
  wineserver -k 2>/dev/null || true
}

# A Windows path for a file under the Unix root: wine maps drive Z: onto /.
winpath() { echo "Z:$1"; }

# start_wine EXE [env...]: like start_intro, under wine.
start_wine() {
  local exe=$1; shift
  env "$@" wine "$exe" >"$work/intro.log" 2>&1 &
  intro_pid=$!
}

# wait_gone SECONDS: the program must end within that time with exit code 0.
wait_gone() {
  for _ in $(seq $((${1} * 10))); do
    kill -0 "$intro_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$intro_pid" 2>/dev/null && fail "the player did not end within $1 seconds"
  local code=0
  wait "$intro_pid" || code=$?
  intro_pid=""
  [ "$code" -eq 0 ] || { cat "$work/intro.log" >&2; fail "exit code $code"; }
}

# row_lit_fractions FILE: "ROW FRACTION" per image row, the fraction of its pixels not black.
row_lit_fractions() {
  convert "$1" -colorspace Gray -threshold 10% -scale "1x$(identify -format %h "$1")!" -depth 16 txt:- |
    sed -n 's/^0,\([0-9]*\): (\([0-9]*\).*/\1 \2/p' | awk '{ printf "%d %.3f\n", $1, $2 / 65535 }'
}

# bar_rows FILE: the rows lit across (nearly) the whole width, such as the border bars.
bar_rows() { row_lit_fractions "$1" | awk '$2 > 0.98 { print $1 }'; }

# peak_of FILE: the largest absolute sample of signed 16-bit little-endian audio.
peak_of() {
  od -An -v -t d2 -w2 "$1" | awk '{v=$1<0?-$1:$1; if(v>m)m=v} END{print m+0}'
}
