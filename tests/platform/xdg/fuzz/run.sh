#!/usr/bin/env bash
# Builds the fuzz targets of the files Corvane keeps in the user's folders and its bundle, the
# settings store, the autostart entry and the bundle's description, with Debian's clang
# (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer) and runs each for a while.
#   tests/platform/xdg/fuzz/run.sh [seconds per target]   (default 20)
set -euo pipefail
cd "$(dirname "$0")/../../../.."

seconds="${1:-20}"
out=build-fuzz-xdg
here=tests/platform/xdg/fuzz
flags=(-std=c++20 -O1 -g -fno-omit-frame-pointer -fno-sanitize-recover=all -I.)
sources=(platform/files/RegularFile.cpp platform/xdg/FileText.cpp platform/xdg/IniLines.cpp
  platform/xdg/XdgUserDefaults.cpp platform/xdg/XdgAutostart.cpp platform/xdg/LinuxBundle.cpp)

# The code under test is compiled once; each target links the files it reads with.
mkdir -p "$out/objects"
for source in "${sources[@]}"; do
  clang++ "${flags[@]}" -fsanitize=fuzzer-no-link,address,undefined -c "$source" \
    -o "$out/objects/$(basename "$source" .cpp).o"
done
link() {
  local target=$1
  shift
  clang++ "${flags[@]}" -fsanitize=fuzzer,address,undefined "$here/${target}Fuzzer.cpp" \
    "$out/objects/RegularFile.o" "$out/objects/FileText.o" "$out/objects/IniLines.o" \
    "${@/#/$out/objects/}" \
    -o "$out/$target-fuzzer"
}
link Settings XdgUserDefaults.o
link Autostart XdgAutostart.o
link BundleDescription LinuxBundle.o

run() {
  local target=$1 seeds=$2
  mkdir -p "$out/corpus-$seeds"
  "$out/$target-fuzzer" -max_total_time="$seconds" -max_len=4096 -print_final_stats=1 \
    -artifact_prefix="$out/" "$out/corpus-$seeds" "$here/seeds/$seeds"
}
run Settings settings
run Autostart autostart
run BundleDescription bundle
