#!/usr/bin/env bash
# Builds the fuzz target of the sysfs attribute parsers with Debian's clang (libFuzzer,
# AddressSanitizer, UndefinedBehaviorSanitizer) and runs it for a while.
#   tests/platform/linux/fuzz/run.sh [seconds]   (default 20)
set -euo pipefail
cd "$(dirname "$0")/../../../.."

seconds="${1:-20}"
out=build-fuzz-linux
mkdir -p "$out/corpus"
clang++ -std=c++20 -O1 -g -fno-omit-frame-pointer -fsanitize=fuzzer,address,undefined \
  -fno-sanitize-recover=all -I. \
  tests/platform/linux/fuzz/SysfsAttributeFuzzer.cpp platform/linux/SysfsAttribute.cpp \
  -o "$out/sysfs-attribute-fuzzer"
"$out/sysfs-attribute-fuzzer" -max_total_time="$seconds" -max_len=512 -print_final_stats=1 \
  -artifact_prefix="$out/" \
  "$out/corpus" tests/platform/linux/fuzz/seeds
