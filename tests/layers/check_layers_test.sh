#!/usr/bin/env bash
# scripts/check-layers against small trees: each wrong include is refused
# with its file and line, and a tree that keeps the table passes.
set -u
script=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# expect STATUS FILE LINE...: a tree with one file of the given lines.
expect() {
  local want=$1 file=$2
  shift 2
  rm -rf "$work/tree" && mkdir -p "$work/tree/$(dirname "$file")"
  printf '%s\n' "$@" >"$work/tree/$file"
  local output status
  output=$("$script" "$work/tree" 2>&1)
  status=$?
  if [ "$want" = pass ] && [ $status -ne 0 ]; then
    echo "FAIL: $file ($*) was refused: $output"; failures=$((failures + 1))
  elif [ "$want" = fail ] && { [ $status -eq 0 ] || [[ $output != *"$file:"* ]]; }; then
    echo "FAIL: $file ($*) passed or named no line: $output"; failures=$((failures + 1))
  fi
}

expect fail effects/scene.cpp '#include "demo/music.h"'
expect fail graphics/pages.cpp '#include "effects/fire.h"'
expect fail soundconfig/devices.cpp '#include "musickit/kit.h"'
expect fail kitcore/errors.cpp '#include "soundconfig/soundconfig.h"'
expect fail datacheck/checker.cpp '#include "graphics/pages.h"'
expect fail tools/makedata/fonts.cpp '#include "tools/capture/video.h"'
expect fail graphics/pages.cpp '#include <SDL.h>'
expect fail setup/dialog.cpp '  #  include <termios.h>'
expect fail effects/fire.cpp '#include "pc/internal.h"'
expect fail demo/show.cpp '#include "effects/testing.h"'
expect fail newfolder/thing.cpp '#include "pc/vga.h"'
# The PC and its hosts: no host header and no host folder in pc/, no
# music kit, graphics or scene in a host folder, no host code outside
# the host folders.
expect fail pc/vga.cpp '#include <SDL.h>'
expect fail pc/timing.cpp '#include <emscripten.h>'
expect fail pc/console.cpp '#include <termios.h>'
expect fail pc/display.cpp '#include "host/sdl/scaler.h"'
expect fail pc/timing.cpp '#ifdef __EMSCRIPTEN__' '#endif'
expect fail pc/display.cpp 'void F() { SDL_PumpEvents(); }'
expect fail graphics/pages.cpp 'struct termios modes;'
expect fail host/sdl/window.cpp '#include "musickit/kit.h"'
expect fail host/web/canvas.cpp '#include "effects/fire.h"'
expect fail host/terminal/terminal.cpp '#include "demo/music.h"'
expect fail host/newhost/audio.cpp '#include "graphics/pages.h"'
expect fail soundconfig/devices.cpp '#include <pulse/simple.h>'
expect fail graphics/pages.cpp '#include <libopenmpt/libopenmpt.h>'
expect pass host/sdl/window.cpp '#include <SDL.h>' '#include "pc/vga.h"' '#include "host/posix/png.h"'
expect pass host/newhost/audio.cpp '#include <pulse/simple.h>' '#include "pc/internal.h"'
expect pass host/web/clock.cpp '#include <emscripten.h>' '#ifdef __EMSCRIPTEN__' '#endif'
expect pass tools/syncmeter/main.cpp 'const char* env = "SDL_AUDIODRIVER=pulseaudio";'
expect fail host/sdl_audio/device.cpp '#include "musickit/kit.h"'
expect fail host/web_audio/device.cpp '#include "musickit/internal.h"'
expect pass effects/fire.cpp '#include "songclock/songclock.h"' '#include "graphics/pages.h"' '#include <cstdint>'
expect pass host/terminal/terminal.cpp '#include <termios.h>' '#include "pc/internal.h"'
expect pass host/sdl_audio/device.cpp '#include <SDL.h>' '#include "host/pulse/server_latency.h"' '#include "pc/audio.h"'
expect pass tests/effects/fire_test.cpp '#include "effects/testing.h"' '#include "pc/internal.h"'
expect pass tools/capture/main.cpp '#include "demo/sequences.h"' '#include "effects/testing.h"'

if [ $failures -ne 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "check-layers refuses every wrong include"
