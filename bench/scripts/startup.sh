#!/usr/bin/env bash
# Start-up time of vantor: from the exec of the process to the main window
# shown and painted, over several runs under a virtual display. Prints each
# run and the median in milliseconds. With a settings file, the program
# starts with it as its own Vantor.ini (e.g. a plant of build/bin/plant_writer).
#   bench/scripts/startup.sh [runs, default 9] [build folder, default build] [settings file]
set -euo pipefail
runs=${1:-9}
build=${2:-build}
settings=${3:+$(realpath "$3")}
exe="$(cd "$(dirname "$0")/../.." && pwd)/$build/bin/vantor"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$exe" "$work/vantor"   # a program folder of its own: no settings file, own log
if [ -n "$settings" ]; then cp "$settings" "$work/Vantor.ini"; fi
cd "$work"
cat > inner.sh <<INNER
for i in \$(seq $runs); do
  start=\$(date +%s%N)
  shown=\$(./vantor --shown-time 2>/dev/null | awk '/^shown/{print \$2}')
  echo \$(( (shown - start) / 1000000 ))
done
INNER
times=$(xvfb-run -a -s '-screen 0 1280x900x24' bash inner.sh)
echo "runs (ms): $(echo $times)"
echo "median start-up: $(printf '%s\n' $times | sort -n | awk '{a[NR]=$1} END{print a[int((NR+1)/2)]}') ms"
