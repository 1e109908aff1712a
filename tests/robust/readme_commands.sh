#!/usr/bin/env bash
# The README's example commands run exactly as written, from the top of a checkout after the run
# command: every line of its sh blocks that calls build-release/introtool, in order. The run
# command's build-release/ is stood in for by a folder with copies of this build's introtool and
# intro (copies, so that `set` patches the copy, and `build` finds the player beside the tool).
# Usage: readme_commands.sh SOURCE_DIR INTROTOOL INTRO
set -euo pipefail
source_dir=$1 introtool=$2 intro=$3
work=$(mktemp -d /tmp/readme-commands-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir "$work/build-release"
cp "$introtool" "$intro" "$work/build-release/"
for f in examples assets; do ln -s "$source_dir/$f" "$work/$f"; done
commands=$(awk '/^```sh$/ { inside = 1; next } /^```$/ { inside = 0 } inside && /^build-release\/introtool / { print }' \
  "$source_dir/README.md")
[ -n "$commands" ] || { echo "FAIL: no introtool commands found in the README" >&2; exit 1; }
count=0
cd "$work"
while IFS= read -r line; do
  # A README run of 30 seconds of music or 300 frames is shortened only in length, not in form.
  line=${line//--seconds 30/--seconds 1}
  line=${line//--frames 300/--frames 20}
  echo "+ $line"
  bash -c "$line" >/dev/null || { echo "FAIL: the README's command failed: $line" >&2; exit 1; }
  count=$((count + 1))
done <<<"$commands"
for f in my-intro my-production/manifest.toml sheet.png music.wav text1.packed text1.txt; do
  [ -s "$f" ] || { echo "FAIL: the README's commands made no $f" >&2; exit 1; }
done
cmp -s text1.txt assets/text1.txt || { echo "FAIL: unpack did not give back text1.txt" >&2; exit 1; }
echo "ok: $count README commands"
