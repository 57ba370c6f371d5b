#!/usr/bin/env bash
# Builds the fuzz target of the update feed's reader and its version order with Debian's clang
# (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer) against Qt Core, and runs it for a
# while. Inputs may be large enough to nest elements far past the reader's limit.
#   tests/platform/qt/housekeeping/fuzz/run.sh [seconds]   (default 20)
set -euo pipefail
cd "$(dirname "$0")/../../../../.."

seconds="${1:-20}"
out=build-fuzz-feed
here=tests/platform/qt/housekeeping/fuzz
mkdir -p "$out/corpus" "$out/seeds"
# A feed nested 60,000 deep, as a hostile server sends it: made here rather than kept.
{
  printf '<rss><channel><item><version>1</version><description>'
  printf '<b>x%.0s' $(seq 60000)
  printf '</b>%.0s' $(seq 60000)
  printf '</description></item></channel></rss>'
} >"$out/seeds/deep.xml"
# shellcheck disable=SC2046 # pkg-config's words are meant to split
clang++ -std=c++20 -O1 -g -fno-omit-frame-pointer -fPIC -fsanitize=fuzzer,address,undefined \
  -fno-sanitize-recover=all -I. $(pkg-config --cflags Qt6Core) \
  "$here/FeedFuzzer.cpp" platform/qt/housekeeping/ReleaseFeed.cpp \
  $(pkg-config --libs Qt6Core) -o "$out/feed-fuzzer"
"$out/feed-fuzzer" -max_total_time="$seconds" -max_len=1000000 -print_final_stats=1 \
  -artifact_prefix="$out/" "$out/corpus" "$here/seeds" "$out/seeds"
