#!/usr/bin/env bash
# --help and --version of every installed command: on standard output,
# exit status 0, nothing on standard error; --version names the program and
# the build's version.
#   command_line_test.sh VERSION PROGRAM...
set -uo pipefail
version=$1
shift
fail=0
for program in "$@"; do
  name=$(basename "$program")
  out=$("$program" --version 2> /tmp/cl-err.$$); status=$?
  [ "$status" = 0 ] && [ "$out" = "$name $version" ] && [ ! -s /tmp/cl-err.$$ ] ||
    { echo "FAIL $name --version: status $status, [$out], stderr [$(cat /tmp/cl-err.$$)]"; fail=1; }
  out=$("$program" --help 2> /tmp/cl-err.$$); status=$?
  [ "$status" = 0 ] && grep -qi '^usage:' <<< "$out" && [ ! -s /tmp/cl-err.$$ ] ||
    { echo "FAIL $name --help: status $status, stderr [$(cat /tmp/cl-err.$$)]"; fail=1; }
done
rm -f /tmp/cl-err.$$
exit $fail
