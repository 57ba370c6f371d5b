#!/bin/sh
# Builds vptr, a virtual pointer for a headless sway (zwlr_virtual_pointer_v1), into OUT_DIR and
# prints its path. Commands on its standard input, one a line: `move X Y` (in a WIDTHxHEIGHT
# layout), `click left|right|middle`, `dclick`, `wheel N`, `sleep MS`.
#   vptr/build.sh OUT_DIR       (needs libwayland-dev libwayland-bin and a C compiler)
set -e
here=$(cd "$(dirname "$0")" && pwd)
out=${1:?output folder}
mkdir -p "$out"
wayland-scanner client-header "$here/wlr-virtual-pointer-unstable-v1.xml" \
  "$out/wlr-virtual-pointer-unstable-v1-client-protocol.h"
wayland-scanner private-code "$here/wlr-virtual-pointer-unstable-v1.xml" \
  "$out/wlr-virtual-pointer-unstable-v1-protocol.c"
cc -O2 -Wall -I"$out" -o "$out/vptr" "$here/vptr.c" "$out/wlr-virtual-pointer-unstable-v1-protocol.c" \
  -lwayland-client
echo "$out/vptr"
