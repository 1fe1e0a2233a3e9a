#!/usr/bin/env bash
# Where the files and the settings are, as a desktop user, a second user
# and root see them with the package installed (a temporary prefix that
# stands for /usr): the checker passes on the installed set, setup writes
# into the user's configuration directory and the show plays with that
# choice, nothing is written into the installed folders; a per-user install
# leaves the user's own files as they were; a folder of the user's files
# that lacks the song is that folder, with the programs' own messages.
#   files_and_settings_test.sh BUILD_DIR
# Run as root, each case runs as root and as the unprivileged user nobody
# (setpriv), so that the permission cases are tested, not skipped.
set -u
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
status=0
fail() {
  echo "FAIL: $*"
  status=1
}
for tool in script sha256sum; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed"; exit 1; }
done

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || {
  cat "$work/install.log"
  exit 1
}
share=$prefix/share
standin=$share/morbidarium/standin
[ -f "$standin/MUSIC.DAT" ] || { echo "FAIL: no stand-in set in $standin"; exit 1; }

keep=()
for name in ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS; do
  [ -n "${!name-}" ] && keep+=("$name=${!name}")
done

users=(self)
if [ "$(id -u)" -eq 0 ]; then
  if command -v setpriv >/dev/null && setpriv --reuid=nobody --regid=nogroup --clear-groups true; then
    users=(root nobody)
  else
    fail "running as root, but setpriv cannot become nobody"
  fi
fi

# The installed set is in the data folders ($XDG_DATA_DIRS), or not.
data_dirs=$share
# as USER HOME DIR PROGRAM ARGS...: the installed program in DIR with a
# home of its own and only the environment a desktop session gives.
as() {
  local user=$1 home=$2 dir=$3 program=$4
  shift 4
  local become=()
  [ "$user" = nobody ] && become=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
  (cd "$dir" && env -i "${keep[@]}" PATH="$prefix/bin:/usr/bin:/bin" HOME="$home" TERM=vt100 \
     LANG=C.UTF-8 XDG_DATA_DIRS="$data_dirs" MORBIDARIUM_CLOCK=virtual MORBIDARIUM_DISPLAY=headless \
     SDL_AUDIODRIVER=dummy "${become[@]}" timeout 60 "$program" "$@")
}
# on_terminal USER HOME DIR KEYS COMMAND...: the same on a terminal of its
# own (script(1)), its keys from a file of KEYS, whose end reads as Esc.
on_terminal() {
  local user=$1 home=$2 dir=$3 keys=$4
  shift 4
  local line keyfile
  keyfile=$(mktemp "$work/keys.XXXXXX")
  chmod 644 "$keyfile"
  printf '%b' "$keys" >"$keyfile"
  printf -v line '%q ' "$@"
  as "$user" "$home" "$dir" script -qec "exec $line <$keyfile" /dev/null </dev/null 2>&1 | tr -d '\r'
}
# A fresh home owned by the user.
new_home() {
  local home=$work/home-$1-$2
  mkdir -p "$home"
  [ "$1" = nobody ] && chown nobody:nogroup "$home"
  echo "$home"
}
snapshot() { (cd "$1" && find . -printf '%p %s %T@\n' | sort); }
installed_before=$(snapshot "$prefix")

for user in "${users[@]}"; do
  # --- the installed set alone, no files of the user's own ----------------
  home=$(new_home "$user" installed)
  empty=$home/empty
  mkdir -p "$empty"
  [ "$user" = nobody ] && chown nobody:nogroup "$empty"
  out=$(on_terminal "$user" "$home" "$empty" '' morbidarium-datacheck)
  [[ $out == *"Memory Available: "* ]] || fail "$user: datacheck on the installed set: $out"
  [[ $out == *"Runtime error"* ]] && fail "$user: datacheck on the installed set: $out"
  [[ $out == *"in $standin"* ]] || fail "$user: datacheck does not name $standin: $out"
  out=$(on_terminal "$user" "$home" "$empty" '\r' morbidarium-setup)
  config=$home/.config/morbidarium/MIDAS.CFG
  [[ $out == *"Configuration written to $config"* ]] || fail "$user: setup: $out"
  [ -s "$config" ] || fail "$user: setup wrote no $config"
  out=$(as "$user" "$home" "$empty" morbidarium --verbose 2>&1 </dev/null | head -n 3)
  out=${out//$'\r'/}
  [[ $out == *"MIDAS.CFG read from $config"* ]] || fail "$user: the show does not read $config: $out"
  as "$user" "$home" "$empty" morbidarium-capture --no-video --frames 700 --log "$home/show.log" \
    >/dev/null 2>&1 || fail "$user: the show with setup's choice: exit code $?"
  grep -q '^000700 0 ' "$home/show.log" 2>/dev/null || fail "$user: the show's song did not start"
  [ -z "$(ls -A "$empty")" ] || fail "$user: a program wrote into the current directory"

  # --- a folder of the user's own files that lacks the song ------------
  home=$(new_home "$user" own)
  own=$home/own
  mkdir -p "$own"
  cp "$standin"/DATA*.DAT "$own"/
  printf '\x04\x00\x01\x00\xff\xff\xff\xff\xff\xff\x44\xac\x00\x00' >"$own/MIDAS.CFG"
  [ "$user" = nobody ] && chown -R nobody:nogroup "$own"
  for data_dirs in "$share" "$work/nowhere"; do
    for args in "" "--data ."; do
      # shellcheck disable=SC2086
      out=$(on_terminal "$user" "$home" "$own" '' morbidarium-datacheck $args)
      [[ $out == *"File missing: MUSIC.DAT"* ]] ||
        fail "$user: datacheck $args without the song ($data_dirs): $out"
      [[ $out == *"   in /"* ]] && fail "$user: datacheck $args names a directory: $out"
      # shellcheck disable=SC2086
      out=$(as "$user" "$home" "$own" morbidarium $args 2>&1 </dev/null)
      [[ $out == *"MIDAS Error: File does not exist"* ]] ||
        fail "$user: the show $args without the song ($data_dirs): $out"
    done
  done
  data_dirs=$share

  # --- a read-only folder holding a damaged MIDAS.CFG -----------------------
  home=$(new_home "$user" readonly)
  ro=$home/ro
  mkdir -p "$ro"
  cp "$standin"/*.DAT "$ro"/
  printf '\x01\x00' >"$ro/MIDAS.CFG"
  [ "$user" = nobody ] && chown -R nobody:nogroup "$ro"
  chmod 555 "$ro"
  chmod 444 "$ro/MIDAS.CFG"
  out=$(on_terminal "$user" "$home" "$ro" '\r' morbidarium-setup)
  if [ "$user" = root ]; then
    # Root may replace the file: what it writes is what the show reads.
    [[ $out == *"Configuration written to MIDAS.CFG"* ]] || fail "root: setup in a read-only folder: $out"
  else
    [[ $out == *"MIDAS Error: Unable to write file"* ]] ||
      fail "$user: setup over a MIDAS.CFG it cannot replace: $out"
    [ -e "$home/.config/morbidarium/MIDAS.CFG" ] &&
      fail "$user: setup wrote a second MIDAS.CFG that the show would not read"
  fi
  chmod 755 "$ro"
done

[ "$(snapshot "$prefix")" = "$installed_before" ] || fail "a program wrote into the installed prefix"

# --- a per-user install over the user's own files --------------------------
home=$work/home-peruser
own=$home/.local/share/morbidarium
mkdir -p "$own"
cp "$standin"/*.DAT "$own"/
# The user's own DATA07.DAT: the same size, other bytes.
size=$(stat -c %s "$own/DATA07.DAT")
head -c "$size" /dev/zero | tr '\0' 'u' >"$own/DATA07.DAT"
mv "$own/DATA08.DAT" "$own/data08.dat"
before=$(cd "$own" && sha256sum -- * | sort)
cmake --install "$build" --prefix "$home/.local" >"$work/peruser.log" 2>&1 || fail "per-user install"
after=$(cd "$own" && find . -maxdepth 1 -type f -printf '%P\n' | sort | xargs sha256sum -- | sort)
[ "$before" = "$after" ] || fail "the per-user install changed the user's own files"
[ -f "$own/standin/MUSIC.DAT" ] || fail "the per-user install has no stand-in set in $own/standin"
out=$(cd "$work" && env -i "${keep[@]}" PATH=/usr/bin:/bin HOME="$home" XDG_DATA_DIRS="$share" \
  MORBIDARIUM_DISPLAY=headless "$home/.local/bin/morbidarium" --verbose 2>&1 </dev/null |
  head -n 1)
[[ $out == *"data directory $own "* ]] || fail "the show does not play the user's own files: $out"

[ $status -eq 0 ] && echo "files and settings hold"
exit $status
