#!/usr/bin/env bash
# Builds the fuzz targets of the emulated MacBook's inputs, the ioreg loader and the script
# parser, with Debian's clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer) and runs
# each for a while.
#   tests/platform/sim/fuzz/run.sh [seconds per target]   (default 20)
set -euo pipefail
cd "$(dirname "$0")/../../../.."

seconds="${1:-20}"
out=build-fuzz-sim
here=tests/platform/sim/fuzz
flags=(-std=c++20 -O1 -g -fno-omit-frame-pointer -fno-sanitize-recover=all -I.)
sources=(platform/sim/EmulatedMacBook.cpp platform/sim/IoregRecording.cpp platform/sim/IoregText.cpp
  platform/sim/IoregPlist.cpp platform/sim/Script.cpp platform/smc/SmcUserClient.cpp platform/iokit/PropertyValue.cpp platform/iokit/UserSpaceIOKit.cpp
  src/SMC.cpp src/PowerMeter.cpp src/PowerSample.cpp)

# The code under test is compiled once and linked into both targets.
mkdir -p "$out/objects" "$out/corpus-ioreg-recording" "$out/corpus-script"
objects=()
for source in "${sources[@]}"; do
  object="$out/objects/$(basename "$source" .cpp).o"
  clang++ "${flags[@]}" -fsanitize=fuzzer-no-link,address,undefined -c "$source" -o "$object"
  objects+=("$object")
done
for target in IoregRecording Script; do
  clang++ "${flags[@]}" -fsanitize=fuzzer,address,undefined "$here/${target}Fuzzer.cpp" \
    "${objects[@]}" -o "$out/$target-fuzzer"
done

"$out/IoregRecording-fuzzer" -max_total_time="$seconds" -max_len=8192 -print_final_stats=1 \
  -artifact_prefix="$out/" "$out/corpus-ioreg-recording" "$here/seeds/ioreg" \
  tests/fixtures/macos-ioreg
"$out/Script-fuzzer" -max_total_time="$seconds" -max_len=2048 -print_final_stats=1 \
  -artifact_prefix="$out/" "$out/corpus-script" "$here/seeds/script"
