#!/usr/bin/env bash
# Installs what is missing, builds Vantor and starts it: the board simulator
# on 127.0.0.1:10001 in the background and the program on the demo sheet.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/setup.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j"$(nproc)"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  cat >&2 <<MSG
There is no display. Run the program in a virtual one:
  xvfb-run -a -s '-screen 0 1280x900x24' scripts/run.sh
or without any window, with the board simulator in the background:
  build/bin/vantor-boardsim --config demo/boardsim.conf &
  build/bin/vantor --headless demo/demo.pnm --cycles 3 --print
MSG
  exit 2
fi

sim=""
if [ -x build/bin/vantor-boardsim ]; then
  build/bin/vantor-boardsim --listen 127.0.0.1:10001 --config demo/boardsim.conf &
  sim=$!
  trap '[ -n "$sim" ] && kill "$sim" 2>/dev/null' EXIT
fi

args=()
[ -f demo/demo.pnm ] && args+=("$root/demo/demo.pnm")
build/bin/vantor "${args[@]}"
