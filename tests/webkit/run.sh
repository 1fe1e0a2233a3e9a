#!/usr/bin/env bash
# run.sh KIT_STAMPS SONGMAKER WASM_BUILD OPENMPT_PREFIX: builds the kit for
# the browser (tests/webkit/wasm) and holds it to this machine's build:
# the stand-in song and a damaged one rendered by kit_stamps here and
# under node, in the formats the cards play, must print the same lines;
# then web_output_check plays the song through the web output. Skips
# (77) with a note where emscripten, node or the web libopenmpt is not
# there.
set -euo pipefail
native=$1 songmaker=$2 build=$3 prefix=$4
here=$(cd "$(dirname "$0")" && pwd)
skip() { echo "kit_web_build skipped: $*"; exit 77; }
command -v emcmake >/dev/null && command -v em++ >/dev/null ||
  skip "no emscripten (Debian: emscripten)"
command -v node >/dev/null || skip "no node"
[ -f "$prefix/.built" ] && [ -f "$prefix/lib/libopenmpt.a" ] ||
  skip "no libopenmpt for the web in $prefix (scripts/web-openmpt builds it)"
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
if ! { emcmake cmake -S "$here/wasm" -B "$build" -DCMAKE_BUILD_TYPE=Release \
         -DMORBID_WEB_OPENMPT="$prefix" && cmake --build "$build" -j"${MORBID_JOBS:-$(nproc)}"; } >"$build.log" 2>&1; then
  tail -30 "$build.log"
  echo "FAIL: the kit's web build (log: $build.log)"
  exit 1
fi
work=$build/work
rm -rf "$work" && mkdir -p "$work" && cd "$work"
"$songmaker" MUSIC.DAT >/dev/null
# The song's header without the rest: the library refuses it.
head -c 200 MUSIC.DAT >DAMAGED.DAT
web() { node --no-experimental-fetch "$build/$1.js" "${@:2}"; }

failed=0
for run in "MUSIC.DAT 20 44100 2" "MUSIC.DAT 20 22050 1" "MUSIC.DAT 20 44100 2 silent" \
           "DAMAGED.DAT 1 44100 2"; do
  read -r -a args <<<"$run"
  "$native" "${args[@]}" >native.txt 2>&1 || true
  web kit_stamps "${args[@]}" >web.txt 2>&1 || true
  stamps=$(grep -c '^stamp' native.txt || true)
  if cmp -s native.txt web.txt; then
    echo "ok kit_stamps $run: the same $stamps stamps, $(grep -E '^(sound|error)' native.txt)"
  else
    echo "FAIL kit_stamps $run: the web render differs from this machine's"
    diff native.txt web.txt | head -10
    failed=1
  fi
done
web web_output_check MUSIC.DAT 2>/dev/null || failed=1
exit $failed
