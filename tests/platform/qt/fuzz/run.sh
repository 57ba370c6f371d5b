#!/usr/bin/env bash
# Builds the fuzz target of the status item's and the exported menu's D-Bus methods with
# Debian's clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer) and runs it for a
# while. The calls go over a private peer-to-peer connection: no session bus is needed.
#   tests/platform/qt/fuzz/run.sh [seconds]   (default 20)
set -euo pipefail
cd "$(dirname "$0")/../../../.."

seconds="${1:-20}"
out=build-fuzz-qt
here=tests/platform/qt/fuzz
sanitizers="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
cmake -S . -B "$out" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCORVANE_WITH_BENCH=OFF -DCORVANE_FUZZ_DBUS=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DCMAKE_CXX_FLAGS=$sanitizers" "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined" \
  >/dev/null
cmake --build "$out" --parallel "$(nproc)" --target DBusHandlersFuzzer
mkdir -p "$out/corpus"
LSAN_OPTIONS="suppressions=$here/lsan.supp" QT_QPA_PLATFORM=offscreen "$out/tests/platform/qt/fuzz/DBusHandlersFuzzer" \
  -max_total_time="$seconds" -max_len=512 -timeout=20 -print_final_stats=1 \
  -artifact_prefix="$out/" "$out/corpus" "$here/seeds"
