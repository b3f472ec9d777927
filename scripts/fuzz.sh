#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a while.
#   scripts/fuzz.sh [seconds per target, default 30]
set -euo pipefail
cd "$(dirname "$0")/.."
secs=${1:-30}
build=${FUZZ_BUILD_DIR:-build-fuzz}
cmake -S . -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DVANTOR_FUZZ=ON -DVANTOR_GUI=OFF -DVANTOR_TESTS=OFF -DVANTOR_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)"
status=0
for name in $(cat "$build/fuzzers.txt" 2>/dev/null | tr ';' ' '); do
  corpus="$build/corpus/$name"
  mkdir -p "$corpus"
  seeds=()
  for d in fuzz/*/seeds/"$name"; do [ -d "$d" ] && seeds+=("$d"); done
  echo "== $name ($secs s)"
  if ! "$build/bin/$name" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 \
        "$corpus" "${seeds[@]}" >"$build/$name.log" 2>&1; then
    echo "!! $name found a problem:"; tail -40 "$build/$name.log"; status=1
  fi
done
exit $status
