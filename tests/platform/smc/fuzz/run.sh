#!/usr/bin/env bash
# Builds the fuzz target of SMC replies with Debian's clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs it for a while.
#   tests/platform/smc/fuzz/run.sh [seconds]   (default 20)
set -euo pipefail
cd "$(dirname "$0")/../../../.."

seconds="${1:-20}"
out=build-fuzz-smc
here=tests/platform/smc/fuzz
mkdir -p "$out/corpus"
clang++ -std=c++20 -O1 -g -fno-omit-frame-pointer -fsanitize=fuzzer,address,undefined \
  -fno-sanitize-recover=all -I. \
  "$here/SmcReplyFuzzer.cpp" platform/smc/SmcUserClient.cpp platform/iokit/PropertyValue.cpp \
  platform/iokit/UserSpaceIOKit.cpp src/SMC.cpp src/PowerMeter.cpp src/PowerSample.cpp \
  -o "$out/smc-reply-fuzzer"
"$out/smc-reply-fuzzer" -max_total_time="$seconds" -max_len=2048 -print_final_stats=1 \
  -artifact_prefix="$out/" "$out/corpus" "$here/seeds"
