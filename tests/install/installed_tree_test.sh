#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks the installed tree
# as a desktop and a user see it: every program answers --version from
# there; the menu entries, the metainfo and the man pages pass their
# validators; the icons have their sizes; the installed show, started in
# an empty directory, finds the installed data set and a MIDAS.CFG in the
# configuration directory; the menu entries of this prefix (not a system
# one) start the programs by their absolute paths; the uninstall target
# leaves the prefix as it was. The metainfo's screenshots are the
# homepage component's pictures, at the sizes it gives, and no part of
# the programs' install.
#   installed_tree_test.sh BUILD_DIR VERSION APP_ID BINDIR HOMEPAGE
set -u
build=$1
version=$2
app_id=$3
bindir=${4:-bin}
homepage=${5:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
for tool in desktop-file-validate appstreamcli man; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed (scripts/test installs it)"; exit 1; }
done
status=0
fail() {
  echo "FAIL: $*"
  status=1
}

# The prefix's top folders exist before, as ~/.local's do.
mkdir -p "$prefix/$bindir" "$prefix/share"
before=$(cd "$prefix" && find . | sort)
cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || {
  cat "$work/install.log"
  exit 1
}
share=$prefix/share

programs="morbidarium morbidarium-setup morbidarium-datacheck morbidarium-capture morbidarium-makedata"
for program in $programs; do
  answer=$("$prefix/$bindir/$program" --version 2>&1)
  [ "${answer%%$'\n'*}" = "$program (Morbidarium Wild Demo) $version" ] || fail "$program --version: $answer"
  [[ $answer == *$'\nCopyright (C) '*$'\nLicense MIT: '* ]] || fail "$program --version: no copyright and licence: $answer"
  page=$share/man/man6/$program.6.gz
  if [ -f "$page" ]; then
    warnings=$(LC_ALL=C.UTF-8 MANPAGER=cat MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "man -l $page: $warnings"
  else
    fail "no man page $page"
  fi
done

# The stand-in set in a folder of its own, where no user is told to put
# files; nothing else of the package's in share/morbidarium.
count=$(find "$share/morbidarium/standin" -type f | wc -l)
[ "$count" -eq 43 ] || fail "$count files in share/morbidarium/standin, not 43"
[ -f "$share/morbidarium/standin/MUSIC.DAT" ] || fail "no share/morbidarium/standin/MUSIC.DAT"
others=$(find "$share/morbidarium" -mindepth 1 -not -path "$share/morbidarium/standin*" | wc -l)
[ "$others" -eq 0 ] || fail "share/morbidarium holds more than the stand-in set"

for size in 16 32 48 64 128 256; do
  icon=$share/icons/hicolor/${size}x${size}/apps/morbidarium.png
  # The PNG header's width and height, big-endian at bytes 16..23.
  dimensions=$(od -An -tu4 --endian=big -j16 -N8 "$icon" 2>/dev/null | tr -s ' ' | sed 's/^ //')
  [ "$dimensions" = "$size $size" ] || fail "$icon: not ${size}x${size} ($dimensions)"
done

for entry in "$share/applications/$app_id.desktop" "$share/applications/$app_id-setup.desktop"; do
  [ -f "$entry" ] || { fail "no menu entry $entry"; continue; }
  problems=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate $entry: $problems"
  [ -z "$problems" ] || fail "desktop-file-validate $entry: $problems"
  # The program started is the last word (the setup entry opens a
  # terminal), by its absolute path in this prefix.
  exec_line=$(sed -n 's/^Exec=//p' "$entry")
  started=${exec_line##* }
  [ "${started%/*}" = "$prefix/$bindir" ] || fail "$entry starts $exec_line, not a program of $prefix/$bindir"
  [ -x "$started" ] || fail "$entry starts $exec_line, which is not installed"
  grep -qx 'Icon=morbidarium' "$entry" || fail "$entry: not the installed icon"
done
metainfo=$share/metainfo/$app_id.metainfo.xml
report=$(appstreamcli validate --pedantic --no-net "$metainfo" 2>&1) || fail "appstreamcli validate: $report"
grep -q "<id>$app_id</id>" "$metainfo" || fail "the metainfo's id is not $app_id"
[[ $app_id != *example* ]] || fail "the id $app_id is a placeholder"
grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" ||
  fail "the metainfo does not launch $app_id.desktop"
grep -q "<url type=\"homepage\">$homepage</url>" "$metainfo" || fail "the metainfo's homepage is not $homepage"
grep -qE '<url type="bugtracker">https://[^<]+</url>' "$metainfo" || fail "the metainfo names no bug tracker"
[ -z "$(find "$prefix" -name '*.png' -path '*screenshots*')" ] || fail "screenshots in the programs' install"
# The homepage component in a site of its own: each screenshot URL of the
# metainfo, HOMEPAGE/screenshots/NAME.png, is a picture there of the width
# and height the metainfo gives.
cmake --install "$build" --component homepage --prefix "$work/site" >"$work/site.log" 2>&1 ||
  fail "the homepage's install: $(cat "$work/site.log")"
shots=$(sed -n 's|.*<image type="source" width="\([0-9]*\)" height="\([0-9]*\)">\(.*\)</image>.*|\1 \2 \3|p' "$metainfo")
[ "$(echo "$shots" | grep -c .)" -eq 3 ] || fail "not three screenshots in the metainfo: $shots"
while read -r width height url; do
  [ -n "$url" ] || continue
  [[ $url == "$homepage/screenshots/"*.png ]] || { fail "screenshot $url is not under $homepage/screenshots/"; continue; }
  picture=$work/site/${url#"$homepage/"}
  dimensions=$(od -An -tu4 --endian=big -j16 -N8 "$picture" 2>/dev/null | tr -s ' ' | sed 's/^ //')
  [ "$dimensions" = "$width $height" ] || fail "$url: no ${width}x$height picture in the homepage's install ($dimensions)"
done <<<"$shots"
[ "$(find "$work/site" -type f | wc -l)" -eq 3 ] || fail "the homepage's install holds: $(cd "$work/site" && find . -type f)"

# The installed show as a user starts it: an empty directory, no display.
mkdir -p "$work/empty" "$work/home"
# The sanitizers' settings pass (scripts/sanitize runs this test too).
keep=()
for name in ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS; do
  [ -n "${!name-}" ] && keep+=("$name=${!name}")
done
run_show() { # program, data dirs, then arguments
  local program=$1 dirs=$2
  shift 2
  (cd "$work/empty" && env -i "${keep[@]}" PATH=/usr/bin:/bin HOME="$work/home" MORBIDARIUM_DISPLAY=headless \
     SDL_AUDIODRIVER=dummy XDG_DATA_DIRS="$dirs" XDG_CONFIG_HOME="$work/config" \
     XDG_DATA_HOME="$work/data" "$prefix/$bindir/$program" "$@")
}
answer=$(run_show morbidarium "$share" 2>&1)
code=$?
[ "$code" -eq 0 ] || fail "without MIDAS.CFG: exit code $code"
[ "$answer" = $'\nConfiguration file not found - please run SETUP.EXE' ] ||
  fail "without MIDAS.CFG: '$answer'"

mkdir -p "$work/config/morbidarium"
printf '\x04\x00\x01\x00\xff\xff\xff\xff\xff\xff\x44\xac\x00\x00' >"$work/config/morbidarium/MIDAS.CFG"
# No display: an error, on standard error only.
answer=$(cd "$work/empty" && env -i "${keep[@]}" PATH=/usr/bin:/bin HOME="$work/home" SDL_AUDIODRIVER=dummy \
  XDG_DATA_DIRS="$share" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" \
  "$prefix/$bindir/morbidarium" 2>"$work/errors")
code=$?
[ "$code" -eq 1 ] || fail "without a display: exit code $code"
[ -z "$answer" ] || fail "without a display, on standard output: $answer"
grep -q '^morbidarium: no display' "$work/errors" || fail "without a display, on standard error: $(cat "$work/errors")"
# XDG_DATA_DIRS names the prefix; then names nothing, and the data set is
# found beside the program (bin/../share/morbidarium/standin).
for dirs in "$share" "$work/nowhere"; do
  rm -f "$work/show.log"
  run_show morbidarium-capture "$dirs" --no-video --frames 700 --log "$work/show.log" >/dev/null 2>&1 ||
    fail "capture with data dirs $dirs: exit code $?"
  grep -q '^000700 0 ' "$work/show.log" || fail "capture with data dirs $dirs: the song did not start"
done
# The show itself in real time through the opening (8.7 s) into the song:
# a missing data file or song would end it with its message before.
answer=$(cd "$work/empty" && env -i "${keep[@]}" PATH=/usr/bin:/bin HOME="$work/home" MORBIDARIUM_DISPLAY=headless \
  SDL_AUDIODRIVER=dummy XDG_DATA_DIRS="$share" XDG_CONFIG_HOME="$work/config" \
  XDG_DATA_HOME="$work/data" timeout 11 "$prefix/$bindir/morbidarium" 2>&1)
code=$?
[ "$code" -eq 124 ] || fail "the installed show ended by itself (exit code $code): $answer"
[ -z "$answer" ] || fail "the installed show said: $answer"
[ -z "$(ls -A "$work/empty")" ] || fail "the show wrote into the current directory"

# The uninstall target removes what the install wrote, and the folders it
# made, and nothing else.
cmake --build "$build" --target uninstall >"$work/uninstall.log" 2>&1 || fail "uninstall: $(cat "$work/uninstall.log")"
after=$(cd "$prefix" && find . | sort)
[ "$before" = "$after" ] || fail "uninstall left: $(diff <(echo "$before") <(echo "$after") | sed -n 's/^> //p')"

[ $status -eq 0 ] && echo "installed tree holds"
exit $status
