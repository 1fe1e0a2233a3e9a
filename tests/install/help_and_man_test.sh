#!/usr/bin/env bash
# Each program's --help and its man page agree: the options that --help
# lists are the ones the man page's OPTIONS describes, and help2man reads
# each of them as one option and its value (two spaces before the text).
#   help_and_man_test.sh BUILD_DIR SOURCE_DIR
set -u
build=$1
source=$2
command -v help2man >/dev/null || { echo "FAIL: help2man is not installed (scripts/test installs it)"; exit 1; }
status=0
fail() {
  echo "FAIL: $*"
  status=1
}
pairs="demo/demo:morbidarium setup/setup:morbidarium-setup datacheck/datacheck:morbidarium-datacheck
       tools/capture/capture:morbidarium-capture tools/makedata/makedata:morbidarium-makedata"
for pair in $pairs; do
  program=$build/${pair%%:*}
  page=$source/dist/man/${pair##*:}.6
  help=$(env -i PATH=/usr/bin:/bin HOME=/nonexistent "$program" --help 2>&1) || fail "$program --help: exit code $?"
  from_help=$(sed -n 's/^  \(--[a-z-]*\).*/\1/p' <<<"$help" | sort)
  # The man page's OPTIONS: the words \-\-name of its tagged paragraphs'
  # tags (".BR \-\-fullscreen ", " \-\-window" names two).
  from_page=$(sed -n '/^\.SH OPTIONS/,/^\.SH /p' "$page" | grep -A1 '^\.TP' | grep -v '^\.TP\|^--$' |
    grep -o '\\-\\-[a-z\\-]*' | sed 's/\\//g' | sort)
  [ -n "$from_help" ] || fail "$program --help lists no options"
  [ "$from_help" = "$from_page" ] ||
    fail "$program --help and $page differ (< --help, > man page): $(diff <(echo "$from_help") <(echo "$from_page") | grep '^[<>]' | tr '\n' ' ')"
  # help2man: each tag is the option and at most its value's name.
  made=$(env -i PATH=/usr/bin:/bin HOME=/nonexistent help2man -N "$program" 2>&1) || fail "help2man $program: $made"
  tags=$(grep -A1 '^\.TP' <<<"$made" | grep -v '^\.TP\|^--$')
  while IFS= read -r tag; do
    [[ $tag =~ ^\\fB\\-\\-[a-z\\-]+\\fR(\ [A-Z]+)?$ ]] || fail "help2man reads $program's option as '$tag'"
  done <<<"$tags"
  from_made=$(sed 's/\\f[BR]//g; s/\\//g; s/ .*//' <<<"$tags" | sort)
  [ "$from_made" = "$from_help" ] || fail "help2man finds other options in $program --help: $from_made"
  tracker=$(sed -n 's/^Report bugs to: //p' <<<"$help")
  [[ $tracker == https://* ]] || fail "$program --help does not say where bugs go"
  grep -qF ".IR ${tracker//-/\\-} ." "$page" || grep -qF ".IR $tracker ." "$page" ||
    fail "$page does not report bugs to $tracker"
done
[ $status -eq 0 ] && echo "--help and the man pages agree"
exit $status
