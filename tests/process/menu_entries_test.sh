#!/usr/bin/env bash
# The installed menu entries as a desktop starts them: gio launch, as a
# user without privileges, with no terminal emulator on the PATH (only the
# installed programs) and no controlling terminal, under an X server of
# its own with a window manager. The show's entry on a fresh account
# opens the sound dialog in the show's window; Enter (xdotool) writes
# MIDAS.CFG into the configuration folder and the opening picture
# follows in the same window. The setup entry opens the dialog in a
# window of its own; Esc there shows "Configuration NOT saved" until a
# key and writes nothing.
#   menu_entries_test.sh BUILD_DIR [BINDIR]
set -u
build=$1
bindir=${2:-bin}
for tool in gio Xvfb openbox xdotool import convert setpriv setsid; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed (scripts/test installs it)"; exit 1; }
done
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
status=0
fail() {
  echo "FAIL: $*"
  status=1
}
# Waits up to $1 tenths of a second for the command after it to succeed.
wait_for() {
  local tenths=$1
  shift
  for ((i = 0; i < tenths; i++)); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

cmake --install "$build" --prefix "$work/prefix" >"$work/install.log" 2>&1 || {
  cat "$work/install.log"
  exit 1
}
mkdir -p "$work/path" "$work/home/config" "$work/home/data" "$work/home/cwd"
ln -s "$work/prefix/$bindir/"* "$work/path/"
chmod -R a+rwX "$work"

Xvfb -displayfd 4 -screen 0 1024x768x24 -nolisten tcp 4>"$work/display" >/dev/null 2>&1 &
pids+=($!)
wait_for 100 test -s "$work/display" || { echo "FAIL: no X server"; exit 1; }
display=:$(head -n1 "$work/display")
DISPLAY=$display openbox >/dev/null 2>&1 &
pids+=($!)
sleep 0.5

# The entry whose Exec runs the program: the installed program's absolute
# path for a prefix that is not a system one.
entry_of() {
  grep -lE "^Exec=(\"?$work/prefix/$bindir/)?$1\"?\$" "$work/prefix/share/applications/"*.desktop | head -n1
}
show_entry=$(entry_of morbidarium)
setup_entry=$(entry_of morbidarium-setup)
[ -n "$show_entry" ] || fail "no menu entry runs morbidarium"
[ -n "$setup_entry" ] || fail "no menu entry runs morbidarium-setup"
for entry in $show_entry $setup_entry; do
  grep -q '^Terminal=false$' "$entry" || fail "$entry wants a terminal"
done
[ $status -eq 0 ] || exit $status

# gio launch as the desktop's user would: nobody when the tests run as
# root, in a session of its own.
launch() {
  local as=()
  [ "$(id -u)" -eq 0 ] && as=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
  (cd "$work/home/cwd" && "${as[@]}" setsid env -i HOME="$work/home" \
    XDG_CONFIG_HOME="$work/home/config" XDG_DATA_HOME="$work/home/data" \
    XDG_DATA_DIRS="$work/prefix/share" XDG_CACHE_HOME="$work/home/cache" DISPLAY="$display" \
    PATH="$work/path" SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=x11 \
    MORBIDARIUM_TEXT_DUMP="$work/home/$2.cells" /usr/bin/gio launch "$1" \
    >"$work/$2.out" 2>&1 </dev/null)
}
window_of() { DISPLAY=$display xdotool search --name "$1" 2>/dev/null | head -n1; }
key() { DISPLAY=$display xdotool windowfocus --sync "$1" key "$2" 2>/dev/null; }
cells_hold() { grep -q "$2" "$work/home/$1.cells" 2>/dev/null; }
gone() { [ -z "$(window_of "$1")" ]; }

# The show's entry on a fresh account.
launch "$show_entry" show || fail "gio launch $show_entry: $(cat "$work/show.out")"
wait_for 200 cells_hold show "Select Sound Card" || fail "no dialog from the show's entry"
show=$(window_of "Morbidarium Wild Demo")
[ -n "$show" ] || fail "no window of the show"
if [ -n "$show" ]; then
  key "$show" Return
  wait_for 100 test -f "$work/home/config/morbidarium/MIDAS.CFG" ||
    fail "Enter in the dialog wrote no MIDAS.CFG"
  size=$(stat -c %s "$work/home/config/morbidarium/MIDAS.CFG" 2>/dev/null)
  [ "$size" = 14 ] || fail "MIDAS.CFG has $size bytes"
  # The opening picture: far brighter on the whole than a text screen.
  bright() {
    DISPLAY=$display import -window "$show" "$work/opening.png" 2>/dev/null &&
      awk -v m="$(convert "$work/opening.png" -format '%[fx:mean]' info:)" 'BEGIN { exit !(m > 0.05) }'
  }
  wait_for 200 bright || fail "no opening picture after the dialog"
  [ "$(window_of "Morbidarium Wild Demo")" = "$show" ] || fail "the show opened another window"
  key "$show" ctrl+c
  wait_for 100 gone "Morbidarium Wild Demo" || fail "the show did not end on Ctrl-C"
fi

# The setup entry: Esc leaves the result line until a key.
launch "$setup_entry" setup || fail "gio launch $setup_entry: $(cat "$work/setup.out")"
wait_for 200 cells_hold setup "Select Sound Card" || fail "no dialog from the setup entry"
setup=$(window_of "Morbidarium Sound Setup")
[ -n "$setup" ] || fail "no window of setup"
if [ -n "$setup" ]; then
  before=$(md5sum <"$work/home/config/morbidarium/MIDAS.CFG")
  key "$setup" Escape
  wait_for 100 cells_hold setup "Configuration NOT saved" || fail "no result line in the window"
  sleep 0.5
  [ -n "$(window_of "Morbidarium Sound Setup")" ] || fail "the result line did not wait for a key"
  key "$setup" space
  wait_for 100 gone "Morbidarium Sound Setup" || fail "setup did not end on a key"
  [ "$(md5sum <"$work/home/config/morbidarium/MIDAS.CFG")" = "$before" ] ||
    fail "Esc changed MIDAS.CFG"
fi
[ $status -eq 0 ] && echo "menu entries start both programs"
exit $status
