#!/usr/bin/env bash
# Runs the mail guide's local TLS example as it is written, with the programs of
# this build, and checks that the message arrived through the login.
#   readme_example_test.sh SOURCE_DIR BIN_DIR
set -euo pipefail
src=$1
bin=$2
script=$(awk '/<!-- example: local TLS sink/ {on = 1; next}
              on && /^```sh/ {inside = 1; next}
              inside && /^```/ {exit}
              inside {print}' "$src/docs/mail-library.md")
[ -n "$script" ] || { echo "no example in docs/mail-library.md"; exit 1; }
script=${script//build\/bin\//$bin/}

demo=/tmp/pwk-demo
stop_sink() {
  if [ -f "$demo/sink.pid" ]; then kill "$(cat "$demo/sink.pid")" 2>/dev/null || true; fi
}
trap stop_sink EXIT
stop_sink
rm -rf "$demo"

cd "$src"
out=$(bash -euo pipefail -c "$script" 2>&1) || { echo "$out"; exit 1; }
echo "$out"
grep -qx '250 2.0.0 OK stored' <<< "$out" || { echo "no 250 from the sink"; exit 1; }
grep -q '^Hello over TLS' <<< "$out" || { echo "the message did not arrive"; exit 1; }
grep -q 'demo pass' <<< "$out" && { echo "the password was printed"; exit 1; }
echo "README example passed"
