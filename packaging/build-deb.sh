#!/usr/bin/env bash
# Builds the Debian package in build-release/: a Release build with Debian's build
# flags (dpkg-buildflags, all hardening on) of only the program and what the package holds, since
# the tests have run elsewhere; `cmake --install` then lays that out (and builds nothing more)
# and dpkg-deb packs it. Prints the package's path. Extra arguments go to cmake, e.g.
# -DCORVANE_WERROR=ON.
#   packaging/build-deb.sh [cmake options]
# The same sources give the same bytes, whenever they are built: every date in the
# package is the newest changelog entry's (SOURCE_DATE_EPOCH), every file belongs to root with
# fixed permissions, and no archive member carries a time stamp of its own.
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
  --target corvane corvane-meter corvane_bundle corvane_packaging_files

SOURCE_DATE_EPOCH="$(dpkg-parsechangelog -l packaging/changelog -S Timestamp)"
export SOURCE_DATE_EPOCH
version="$(dpkg-parsechangelog -l packaging/changelog -S Version)"
architecture="$(dpkg --print-architecture)"

root="$build_dir/deb-root"
rm -rf "$root" "$build_dir"/corvane_*.deb
DESTDIR="$PWD/$root" cmake --install "$build_dir" --prefix /usr --strip >/dev/null
# The modes a package gives, whatever the umask or a source file's mode was.
find "$root" -type d -exec chmod 0755 {} +
find "$root" -type f -perm /111 -exec chmod 0755 {} +
find "$root" -type f ! -perm /111 -exec chmod 0644 {} +

# The libraries the program and the feed's transfer link, at the versions this system has;
# dpkg-shlibdeps wants to be run from a source package, which an empty debian/control makes.
shlibs_dir="$(mktemp -d)"
trap 'rm -rf "$shlibs_dir"' EXIT
mkdir "$shlibs_dir/debian"
touch "$shlibs_dir/debian/control"
elf_files=()
while IFS= read -r -d '' file; do
  if [ "$(od -An -N4 -tx1 "$file" | tr -d ' ')" = 7f454c46 ]; then
    elf_files+=("$PWD/$file")
  fi
done < <(find "$root" -type f -print0 | sort -z)
# As Debian's own packages are stripped: the compiler's notes go too.
strip --remove-section=.comment --remove-section=.note "${elf_files[@]}"
depends="$(cd "$shlibs_dir" && dpkg-shlibdeps -O "${elf_files[@]}" 2>/dev/null |
  sed -n 's/^shlibs:Depends=//p')"

# As dpkg-gencontrol counts it: each file in whole KiB, rounded up, and one for every other entry.
installed_size="$(find "$root" -mindepth 1 -printf '%y %s\n' |
  awk '$1 == "f" { total += int(($2 + 1023) / 1024); next } { total += 1 } END { print total }')"

mkdir "$root/DEBIAN"
sed -e "s/@VERSION@/$version/" -e "s/@ARCHITECTURE@/$architecture/" \
  -e "s/@INSTALLED_SIZE@/$installed_size/" -e "s/@DEPENDS@/$depends/" \
  packaging/control >"$root/DEBIAN/control"
(cd "$root" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' | LC_ALL=C sort -z |
  xargs -0r md5sum) >"$root/DEBIAN/md5sums"
chmod 0644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"
find "$root" -exec touch --no-dereference --date="@$SOURCE_DATE_EPOCH" {} +

deb="$build_dir/corvane_${version}_${architecture}.deb"
# dpkg-deb sorts the members, takes SOURCE_DATE_EPOCH for every date and, with xz, writes no
# time stamp of the compressor's.
dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >/dev/null
ls "$PWD/$deb"
