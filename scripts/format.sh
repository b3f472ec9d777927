#!/usr/bin/env bash
# Formats every C and C++ source of the project with its .clang-format.
#   scripts/format.sh           rewrites the files
#   scripts/format.sh --check   only says which files differ (exit 1 if any)
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h' '*.c')
if [ "${1:-}" = "--check" ]; then
  clang-format --dry-run --Werror "${files[@]}"
else
  clang-format -i "${files[@]}"
fi
