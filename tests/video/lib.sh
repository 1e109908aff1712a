# Shared by the video tests: tools check, a scratch folder, failure reporting.
# Exit code 77 marks a test as skipped (SKIP_RETURN_CODE in video.cmake).
if [ "${needs_ffmpeg:-1}" = 1 ] && { ! command -v ffmpeg >/dev/null || ! command -v ffprobe >/dev/null; }; then
  echo "ffmpeg/ffprobe not installed: skipped"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# expect NAME ACTUAL WANTED
expect() { if [ "$2" = "$3" ]; then echo "ok: $1 = $2"; else fail "$1 is '$2', expected '$3'"; fi; }
finish() { [ "$failures" -eq 0 ] && echo "all checks passed" || { echo "$failures check(s) failed"; exit 1; }; }
# probe FILE STREAM ENTRY: one value from ffprobe
probe() { ffprobe -v error -select_streams "$2" -show_entries "stream=$3" -of default=nw=1:nk=1 "$1" | head -1; }
