#!/usr/bin/env bash
# Checks the package packaging/build-deb.sh made in BUILD_DIR, as root on a machine where
# Corvane is not installed (CI's): lintian, the AppStream metadata and the menu entry; that
# `cmake --install` lays out the files the package holds; install with apt-get, the program,
# menu entry and icon where the desktop looks; removal leaves nothing; an upgrade over an older
# build keeps a user's settings and autostart entry. Installs and removes the package and a
# temporary user, so it is for throwaway machines. With EARLIER_DIR, the package built there
# before, from the same sources, must be the same bytes.
#   packaging/check-deb.sh BUILD_DIR [EARLIER_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir="$1"
debs=("$build_dir"/corvane_*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  echo "check-deb: expected one corvane_*.deb in $build_dir" >&2
  exit 1
fi
deb="${debs[0]}"
if dpkg-query -W -f='${Status}' corvane 2>/dev/null | grep -q 'installed'; then
  echo "check-deb: corvane is installed already; this check installs and removes it" >&2
  exit 1
fi

work="$(mktemp -d)"
user=corvane-check
cleanup() {
  # Whatever the outcome, the machine is left without the package, as it was found.
  if dpkg-query -W -f='${Status}' corvane 2>/dev/null | grep -q 'installed'; then
    DEBIAN_FRONTEND=noninteractive apt-get remove --purge -y -qq corvane >/dev/null 2>&1 || true
  fi
  if id "$user" >/dev/null 2>&1; then
    userdel --remove "$user" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

step() { printf '\n== %s\n' "$*"; }
fail() {
  echo "check-deb: $*" >&2
  exit 1
}
apt() {
  DEBIAN_FRONTEND=noninteractive apt-get "$@" -y -qq -o Dpkg::Use-Pty=0 -o DPkg::Lock::Timeout=600
}

if [ $# -ge 2 ]; then
  step "the same sources give the same package"
  earlier=("$2"/corvane_*.deb)
  [ -f "${earlier[0]}" ] || fail "no corvane_*.deb in $2"
  if ! cmp "$deb" "${earlier[0]}"; then
    # What differs, member by member, to find the cause.
    for build in this:"$deb" earlier:"${earlier[0]}"; do
      dpkg-deb --info "${build#*:}" >"$work/${build%%:*}.info"
      dpkg-deb --fsys-tarfile "${build#*:}" | tar -tv --full-time >"$work/${build%%:*}.files"
    done
    diff -u "$work/earlier.info" "$work/this.info" || true
    diff -u "$work/earlier.files" "$work/this.files" || true
    fail "$deb and ${earlier[0]} differ"
  fi
  echo "$(basename "$deb"): $(sha256sum <"$deb" | cut -d' ' -f1), twice"
fi

step "$(basename "$deb")"
dpkg-deb --info "$deb" |
  sed -n 's/^ \(Package\|Version\|Architecture\|Depends\|Recommends\|Installed-Size\):/\1:/p'
dpkg-deb --contents "$deb"

step "lintian"
if ! lintian --fail-on error,warning --display-info --pedantic "$deb" >"$work/lintian" 2>&1; then
  cat "$work/lintian"
  fail "lintian reports errors or warnings"
fi
grep -v '^running with root' "$work/lintian" || true

step "AppStream metadata and menu entry"
dpkg-deb --extract "$deb" "$work/contents"
appstreamcli validate --no-net "$work/contents/usr/share/metainfo/org.corvane.Corvane.metainfo.xml"
desktop-file-validate "$work/contents/usr/share/applications/org.corvane.Corvane.desktop"
echo "desktop-file-validate: no complaints"

step "cmake --install lays out what the package holds"
DESTDIR="$work/staging" cmake --install "$build_dir" --prefix /usr >/dev/null
dpkg-deb --fsys-tarfile "$deb" | tar -t | sed 's#^\./#/#; s#/$##' | sed '/^$/d' | sort \
  >"$work/package-files"
(cd "$work/staging" && find . -mindepth 1) | sed 's#^\.##' | sort >"$work/installed-files"
diff -u "$work/package-files" "$work/installed-files"
echo "the same $(wc -l <"$work/package-files") paths"

step "apt-get install ./$(basename "$deb")"
apt install "./$deb"
[ "$(readlink -f /usr/bin/corvane)" = /opt/Corvane.app/corvane ] ||
  fail "/usr/bin/corvane does not lead to /opt/Corvane.app/corvane"
# The version comes from the application folder's description, so this also shows the program
# run through the link finds its folder.
printf '$ corvane --version\n'
version="$(corvane --version)"
echo "$version"
upstream="$(dpkg-deb --field "$deb" Version | sed 's/-[^-]*$//')"
[ "$version" = "corvane $upstream" ] || fail "corvane --version does not name version $upstream"
if ldd /opt/Corvane.app/corvane | grep 'not found'; then
  fail "libraries the program needs are missing after installing its dependencies"
fi
[ "$(readlink -f /usr/bin/corvane-meter)" = /opt/Corvane.app/corvane-meter ] ||
  fail "/usr/bin/corvane-meter does not lead to /opt/Corvane.app/corvane-meter"
printf '$ corvane-meter --version\n'
meter_version="$(corvane-meter --version)"
echo "$meter_version"
[ "$meter_version" = "corvane-meter $upstream" ] ||
  fail "corvane-meter --version does not name version $upstream"
if ldd /opt/Corvane.app/corvane-meter | grep 'not found'; then
  fail "libraries corvane-meter needs are missing after installing the package's dependencies"
fi
printf '$ corvane-meter --json\n'
corvane-meter --json | grep '^{.*}$' || fail "corvane-meter --json wrote no JSON object"
test -f /usr/share/man/man1/corvane-meter.1.gz || fail "no manual page for corvane-meter"
entry=/usr/share/applications/org.corvane.Corvane.desktop
test -f "$entry" || fail "no menu entry $entry"
icon="$(sed -n 's/^Icon=//p' "$entry")"
test -f "/usr/share/icons/hicolor/scalable/apps/$icon.svg" || fail "no icon for Icon=$icon"
echo "menu entry $entry, icon /usr/share/icons/hicolor/scalable/apps/$icon.svg"

step "apt-get remove --purge corvane"
dpkg -L corvane | sed '/^\/\.$/d' >"$work/owned"
apt remove --purge corvane
while IFS= read -r path; do
  if [ -d "$path" ] && [ ! -L "$path" ]; then
    # A folder the package shares with others stays while another package or file needs it.
    if ! dpkg -S "$path" >/dev/null 2>&1 && [ -z "$(ls -A "$path")" ]; then
      fail "$path is left behind, empty"
    fi
  elif [ -e "$path" ] || [ -L "$path" ]; then
    fail "$path is left behind"
  fi
done <"$work/owned"
test ! -e /opt/Corvane.app || fail "/opt/Corvane.app is left behind"
echo "none of the $(wc -l <"$work/owned") paths of the package is left"

step "upgrade over an older build keeps the user's settings and autostart entry"
# The older build: the same files under a lower version.
dpkg-deb --raw-extract "$deb" "$work/older"
sed -i 's/^Version: .*/Version: 0.0.1-1/' "$work/older/DEBIAN/control"
dpkg-deb --build --root-owner-group "$work/older" "$work/corvane_0.0.1-1.deb" >/dev/null
apt install "$work/corvane_0.0.1-1.deb"
useradd --create-home "$user"
home="$(getent passwd "$user" | cut -d: -f6)"
su "$user" -s /bin/sh -c '
  mkdir -p ~/.config/org.corvane.Corvane ~/.config/autostart
  printf "[Defaults]\nSUEnableAutomaticChecks=true\n" >~/.config/org.corvane.Corvane/defaults.ini
  printf "[Desktop Entry]\nType=Application\nName=Corvane\nExec=/opt/Corvane.app/corvane\n" \
    >~/.config/autostart/org.corvane.Corvane.desktop'
user_files=("$home/.config/org.corvane.Corvane/defaults.ini"
  "$home/.config/autostart/org.corvane.Corvane.desktop")
snapshot() {
  for file in "${user_files[@]}"; do
    if [ -f "$file" ]; then
      echo "$(sha256sum <"$file" | cut -d' ' -f1) $(stat -c '%U %a %Y' "$file") $file"
    else
      echo "missing $file"
    fi
  done
}
snapshot >"$work/before"
apt install "./$deb"
dpkg-query -W -f='installed ${Version}\n' corvane
snapshot >"$work/after"
diff -u "$work/before" "$work/after"
exec_path="$(sed -n 's/^Exec=//p' "$home/.config/autostart/org.corvane.Corvane.desktop")"
test -x "$exec_path" || fail "the autostart entry's program $exec_path is gone after the upgrade"
apt remove --purge corvane
snapshot >"$work/purged"
diff -u "$work/before" "$work/purged"
echo "the user's files are unchanged after the upgrade and after removal"
