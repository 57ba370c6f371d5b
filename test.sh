#!/usr/bin/env bash
# Builds Corvane and runs every test. Installs what is missing first.
#   ./test.sh             plain build in build/
#   ./test.sh --sanitize  AddressSanitizer and UndefinedBehaviorSanitizer build in build-sanitize/
set -euo pipefail
cd "$(dirname "$0")"

build_dir=build
cmake_options=(-DCORVANE_WERROR=ON)
if [ "${1:-}" = "--sanitize" ]; then
  build_dir=build-sanitize
  cmake_options+=(-DCORVANE_SANITIZE=ON -DCORVANE_WITH_BENCH=OFF)
fi

./tools/install-deps.sh
cmake -S . -B "$build_dir" "${cmake_options[@]}" >/dev/null
cmake --build "$build_dir" --parallel "$(nproc)"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build_dir" --output-on-failure --parallel "$(nproc)"
