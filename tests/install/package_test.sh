#!/usr/bin/env bash
# Builds the Debian package with CPack and checks it: its file list, its
# Depends: line (computed from the programs' libraries: SDL2, libopenmpt,
# zlib and the C and C++ run-times, nothing of the tests), and lintian,
# which must find no error; its warnings are shown.
#   package_test.sh BUILD_DIR VERSION APP_ID
set -u
build=$1
version=$2
app_id=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for tool in cpack dpkg-deb lintian; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed (scripts/test installs it)"; exit 1; }
done
status=0
fail() {
  echo "FAIL: $*"
  status=1
}

(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out") >"$work/cpack.log" 2>&1 || {
  cat "$work/cpack.log"
  exit 1
}
deb=$(ls "$work"/out/morbidarium_"$version"_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || { cat "$work/cpack.log"; echo "FAIL: no package made"; exit 1; }

[ "$(dpkg-deb -f "$deb" Package)" = morbidarium ] || fail "package name $(dpkg-deb -f "$deb" Package)"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "version $(dpkg-deb -f "$deb" Version)"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for library in libsdl2-2.0-0 libopenmpt0 zlib1g libc6 libstdc++6; do
  [[ ", $depends," == *", $library "* ]] || fail "Depends: lacks $library"
done
for unwanted in gtest gmock benchmark; do
  [[ $depends != *$unwanted* ]] || fail "Depends: names $unwanted"
done

# The file list: everything but the 43 data files by name, those by count.
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./||' | sort >"$work/files"
{
  for program in morbidarium morbidarium-capture morbidarium-datacheck morbidarium-makedata morbidarium-setup; do
    echo "usr/bin/$program"
    echo "usr/share/man/man6/$program.6.gz"
  done
  echo "usr/share/applications/$app_id.desktop"
  echo "usr/share/applications/$app_id-setup.desktop"
  echo "usr/share/metainfo/$app_id.metainfo.xml"
  for size in 16 32 48 64 128 256; do echo "usr/share/icons/hicolor/${size}x${size}/apps/morbidarium.png"; done
  for doc in CHANGELOG.md README.md changelog.gz copyright; do echo "usr/share/doc/morbidarium/$doc"; done
} | sort >"$work/expected"
grep -v '^usr/share/morbidarium/' "$work/files" >"$work/others"
diff "$work/expected" "$work/others" >"$work/diff" || fail "file list differs (- expected, + packaged): $(cat "$work/diff")"
data=$(grep -c '^usr/share/morbidarium/standin/[A-Z0-9]*\.DAT$' "$work/files")
[ "$data" -eq 43 ] || fail "$data data files in usr/share/morbidarium/standin, not 43"

# lintian as a user runs it (it refuses to run as root without saying so).
lintian --fail-on error "$deb" >"$work/lintian" 2>"$work/lintian.err" || fail "lintian: $(cat "$work/lintian")"
grep -v 'running with root privileges' "$work/lintian.err" >&2
if [ -s "$work/lintian" ]; then
  echo "lintian says:"
  cat "$work/lintian"
fi

[ $status -eq 0 ] && echo "package holds: $(basename "$deb")"
exit $status
