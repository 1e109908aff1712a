#!/usr/bin/env bash
# The README's commands, every line of every sh block in order, exactly as written from the top of
# a checkout. Lines that use what the README's steps made (build-release/introtool ...) run as
# written. The steps that build are stood in for by this build's products, put where the README
# says they land: scripts/run-intro.sh (and the self-contained build) by build-release/ (and
# build-static/) holding copies of introtool and intro (copies, so that `set` patches the copy,
# and `build` finds the player beside the tool); the Windows cross builds by build-win64/ and
# build-win32/ holding the cross-built files (when a cross build is given; the files a ninja
# line's comment names must be among them); scripts/build-web.sh by the web player copied into
# the folder the line names. Other builds, the benchmarks, the open-ended fuzzing, the test
# command itself and the browser are not run; a block that needs a stand-in this build cannot
# give is skipped and said so.
# Usage: readme_commands.sh SOURCE_DIR INTROTOOL INTRO [WIN64_BUILD WIN32_BUILD WEB_PLAYER_DIR]
set -euo pipefail
source_dir=$1 introtool=$2 intro=$3 win64=${4:-} win32=${5:-} web=${6:-}
work=$(mktemp -d /tmp/readme-commands-XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
for f in examples assets scripts cmake; do ln -s "$source_dir/$f" "$work/$f"; done
have_windows=0
[ -f "$win64/intro.exe" ] && [ -f "$win32/intro32.exe" ] && have_windows=1
have_web=0
[ -f "$web/intro-web.wasm" ] && have_web=1

# The sh blocks, one command a line (continuation lines joined), each prefixed by its block's number.
blocks=$(awk '/^```sh$/ { inside = 1; n++; next } /^```$/ { inside = 0 }
  inside { if (line != "") { sub(/\\$/, "", line); line = line " " $0 } else line = $0
           if ($0 !~ /\\$/) { print n "\t" line; line = "" } }' "$source_dir/README.md")
[ -n "$blocks" ] || fail "no sh blocks found in the README"

# The blocks that need a stand-in this build lacks.
skip_blocks=" "
while IFS=$'\t' read -r block line; do
  if [[ "$line" == *build-win64* || "$line" == *build-win32* ]] && [ $have_windows = 0 ]; then
    skip_blocks+="$block "
  elif [[ "$line" == *build-web.sh* || "$line" == *" web "* ]] && [ $have_web = 0 ]; then
    skip_blocks+="$block "
  fi
done <<<"$blocks"

stand_in() {  # stand_in FOLDER FILE...: copies of this build's files where the README expects them
  local folder=$1; shift
  mkdir -p "$work/$folder"
  cp "$@" "$work/$folder/"
}

ran=0 stood=0 skipped=0
cd "$work"
while IFS=$'\t' read -r block line; do
  [[ "$line" =~ ^[[:space:]]*(#|$) ]] && continue
  if [[ "$skip_blocks" == *" $block "* ]]; then
    echo "- skipped (no Windows cross build or web player given): $line"
    skipped=$((skipped + 1))
    continue
  fi
  case "$line" in
    scripts/run-intro.sh*)
      stand_in build-release "$introtool" "$intro"
      echo "= stood in: $line"; stood=$((stood + 1)); continue ;;
    scripts/run-tests.sh*)
      echo "= not run (this test runs inside it): $line"; stood=$((stood + 1)); continue ;;
    scripts/fuzz.sh*)
      [ -x "$source_dir/scripts/fuzz.sh" ] || fail "the README names a script that is not there: $line"
      echo "= not run (open-ended fuzzing): $line"; stood=$((stood + 1)); continue ;;
    scripts/build-web.sh*)
      read -r _ out _ <<<"${line/ --no-reference-replayer/}"
      [[ "$out" == \#* || -z "$out" ]] && out=build/web
      mkdir -p "$out" && cp -r "$web/." "$out/"
      echo "= stood in: $line"; stood=$((stood + 1)); continue ;;
    cmake\ *|scripts/build-deps.sh*)
      # Not run (builds of minutes), but what it names must be there.
      for file in $(grep -o 'CMAKE_TOOLCHAIN_FILE=[^ ]*' <<<"$line" | cut -d= -f2); do
        [ -f "$source_dir/$file" ] || fail "the README names a missing toolchain file: $line"
      done
      case $(sed -n 's/.* -B \([^ ]*\).*/\1/p' <<<"$line") in
        build-static) stand_in build-static "$introtool" "$intro" ;;
        build-win64) stand_in build-win64 "$win64"/intro.exe "$win64"/introtool.exe "$win64"/sound.dll ;;
        build-win32) stand_in build-win32 "$win32"/intro32.exe "$win32"/introtool.exe "$win32"/sound32.dll ;;
      esac
      echo "= not run (a build): $line"; stood=$((stood + 1)); continue ;;
    *bench_*|for\ *)
      echo "= not run (a benchmark): $line"; stood=$((stood + 1)); continue ;;
    chromium\ *)
      read -r _ page _ <<<"$line"
      [ -s "$page" ] || fail "the README opens $page, which its commands did not make"
      echo "= not run (a browser): $line"; stood=$((stood + 1)); continue ;;
    ninja\ *)
      # ninja -C DIR ... # a, b, c: the files the comment names are what the build makes.
      dir=$(sed -n 's/^ninja -C \([^ ]*\).*/\1/p' <<<"$line")
      if [[ "$line" == *"#"* && -d "$dir" ]]; then
        for file in $(sed 's/.*#//; s/,/ /g' <<<"$line"); do
          [ -f "$dir/$file" ] || fail "the README says $dir holds $file after: $line"
        done
      fi
      echo "= not run (a build): $line"; stood=$((stood + 1)); continue ;;
  esac
  # A README run of 30 seconds of music or 300 frames is shortened only in length, not in form.
  line=${line//--seconds 30/--seconds 1}
  line=${line//--frames 300/--frames 20}
  echo "+ $line"
  bash -c "$line" >/dev/null || fail "the README's command failed: $line"
  ran=$((ran + 1))
done <<<"$blocks"

made=(my-intro my-production/manifest.toml sheet.png music.wav text1.packed text1.txt THIRD-PARTY.txt)
[ $have_windows = 1 ] && made+=(my32.exe my my.exe)
[ $have_web = 1 ] && made+=(intro.html everything.html)
for f in "${made[@]}"; do
  [ -s "$f" ] || fail "the README's commands made no $f"
done
cmp -s text1.txt assets/text1.txt || fail "unpack did not give back text1.txt"
echo "ok: $ran README commands ran as written, $stood stood in for or not run, $skipped skipped"
