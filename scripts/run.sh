#!/usr/bin/env bash
# Installs what is missing, builds Vantor and starts it: the board simulator
# on 127.0.0.1:10001 in the background and the program on the demo sheet.
# Without a display the program runs without windows and prints the values
# of every measurement until Ctrl+C.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/setup.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j"$(nproc)"

sim=""
cleanup() { if [ -n "$sim" ]; then kill "$sim" 2>/dev/null || true; fi; }
trap cleanup EXIT
build/bin/vantor-boardsim --listen 127.0.0.1:10001 --config demo/boardsim.conf &
sim=$!
echo "The demo mails 127.0.0.1:8025 while the temperature is above 25 °C; to watch," \
  "run in another terminal: /usr/bin/python3 demo/mail_sink.py" >&2

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  cat >&2 <<MSG
There is no display, so the demo runs without windows and prints the values
of every measurement (Ctrl+C ends it). For the window, run this on a desktop,
or in a virtual display:
  xvfb-run -a -s '-screen 0 1280x900x24' scripts/run.sh
MSG
  build/bin/vantor --headless "$root/demo/demo.pnm" --print
  exit $?
fi

build/bin/vantor "$root/demo/demo.pnm"
