#!/usr/bin/env bash
# Configures the project with the tests and the benchmarks off and
# GoogleTest and Google Benchmark hidden from CMake: the programs must not
# need them. (scripts/test also builds that configuration.)
#   minimal_configure_test.sh SOURCE_DIR
set -u
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if ! cmake -S "$1" -B "$work" -DBUILD_TESTING=OFF -DMORBID_BENCHMARKS=OFF \
       -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON \
       >"$work.log" 2>&1; then
  cat "$work.log"
  rm -f "$work.log"
  echo "FAIL: does not configure without the test libraries"
  exit 1
fi
rm -f "$work.log"
for target in demo_program setup_program datacheck_program capture_program makedata_program; do
  grep -q "^$target:" <(cmake --build "$work" --target help 2>/dev/null | sed -n 's/^\.\.\. \([a-z_]*\).*/\1:/p') ||
    { echo "FAIL: no target $target"; exit 1; }
done
echo "configures without GoogleTest and Google Benchmark"
