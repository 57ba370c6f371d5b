#!/usr/bin/env bash
# Builds the Debian package in build-release/: a Release build with Debian's build flags
# (dpkg-buildflags, all hardening on) of only the program and what the package holds, since
# the tests have run elsewhere; CPack then installs that (and builds nothing more) into the
# package. Prints the package's path. Extra arguments go to cmake, e.g. -DCORVANE_WERROR=ON.
#   packaging/build-deb.sh [cmake options]
set -euo pipefail
cd "$(dirname "$0")/.."

./tools/install-deps.sh

export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags="$(dpkg-buildflags --get LDFLAGS)"
# Debian's optimisation level where its flags name one: a Release build's own -O3 comes after
# them and would win.
release_flags="-O3 -DNDEBUG"
case " $cxxflags " in *" -O"*) release_flags="-DNDEBUG" ;; esac

build_dir=build-release
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DCORVANE_WITH_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_CXX_FLAGS_RELEASE="$release_flags" \
  -DCMAKE_EXE_LINKER_FLAGS="$ldflags" \
  -DCMAKE_MODULE_LINKER_FLAGS="$ldflags" \
  -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON "$@" >/dev/null
cmake --build "$build_dir" --parallel "$(nproc)" \
  --target corvane corvane_bundle corvane_packaging_files
cmake --build "$build_dir" --parallel "$(nproc)" --target corvane-meter
rm -f "$build_dir"/corvane_*.deb
(cd "$build_dir" && cpack -G DEB >/dev/null)
ls "$PWD/$build_dir"/corvane_*.deb
