#!/usr/bin/env bash
# Runs clang-tidy, with the checks of .clang-tidy, over every source file a build compiles and the
# headers of ours they include. Exits non-zero on any finding.
#   tools/lint.sh [build folder]   (default build-clang; configured and built before)
set -euo pipefail
cd "$(dirname "$0")/.."

build="${1:-build-clang}"
if [ ! -f "$build/compile_commands.json" ]; then
  echo "tools/lint.sh: no $build/compile_commands.json; configure and build $build first" >&2
  exit 2
fi

# Our folders only, spelled from this checkout so that generated code in build folders (moc
# output) and the system's Qt, ICU and GoogleTest headers are never linted.
ours="^$(pwd)/(src|platform|apps|tests|bench|tools)/"
run-clang-tidy -p "$build" -j "$(nproc)" -quiet -header-filter="$ours" "$ours"
