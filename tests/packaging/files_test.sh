#!/usr/bin/env bash
# The files the packages install, checked by Debian's own tools: the menu
# entry (desktop-file-validate), the AppStream data (appstreamcli, without
# the network), every man page rendered without a warning, the systemd unit
# (systemd-analyze verify of an instance, when systemd-analyze is there).
#   files_test.sh SOURCE_DIR BINARY_DIR
# Exit status 77 (skipped) when a tool is missing.
set -uo pipefail
src=$1 bin=$2
for tool in desktop-file-validate appstreamcli man; do
  command -v "$tool" >/dev/null || { echo "skipped: no $tool"; exit 77; }
done
fail=0
out=$(desktop-file-validate "$src/packaging/vantor.desktop" 2>&1) && [ -z "$out" ] || { echo "FAIL desktop: $out"; fail=1; }
# The .pnm extension belongs to the Netpbm images: the entry claims no type.
! grep -q '^MimeType=' "$src/packaging/vantor.desktop" || { echo "FAIL desktop: claims a MIME type"; fail=1; }
out=$(appstreamcli validate --no-net --pedantic "$bin/packaging/io.github.vantor.metainfo.xml" 2>&1) ||
  { echo "FAIL metainfo: $out"; fail=1; }
for page in "$src"/packaging/man/*.[0-9]; do
  out=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
  [ -z "$out" ] || { echo "FAIL $(basename "$page"): $out"; fail=1; }
done
if command -v systemd-analyze >/dev/null; then
  # The unit names the installed program; here it names this build's,
  # whose file verify looks for.
  work=$(mktemp -d)
  sed "s|^ExecStart=[^ ]*|ExecStart=$bin/bin/vantor|" "$bin/packaging/vantor-headless@.service" \
    > "$work/vantor-headless@.service"
  ln -s "$work/vantor-headless@.service" "$work/vantor-headless@test.service"
  out=$(systemd-analyze verify --man=no "$work/vantor-headless@test.service" 2>&1) && [ -z "$out" ] ||
    { echo "FAIL unit: $out"; fail=1; }
  rm -rf "$work"
fi
exit $fail
