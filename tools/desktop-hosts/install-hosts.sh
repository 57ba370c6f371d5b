#!/usr/bin/env bash
# Installs, with apt-get, the desktop panels the end-to-end tests and `./run.sh --host` start
# headless, and the tools that drive and photograph them.
#   install-hosts.sh [--missing] [HOST...]   hosts: mate xfce gnome plasma sway xembed (default: all)
#   HOST may also name a variant: xfce-indicator, xfce-sntray, gnome-wayland, gnome-x11.
#   --missing: only prints, on one line, the packages that are not installed yet.
# Runs as root, or through sudo when that is there. Installs only what is missing.
set -euo pipefail

common=(xvfb x11-utils xdotool imagemagick dbus-daemon dbus-bin libglib2.0-bin dconf-cli fonts-dejavu-core)
packages_of() {
  case $1 in
    mate) echo mate-panel ;;
    xfce) echo xfce4-panel xfce4-indicator-plugin ayatana-indicator-application xfce4-sntray-plugin ;;
    gnome) echo gnome-shell gnome-shell-extension-appindicator qt6-wayland ;;
    plasma) echo plasma-workspace plasma-desktop ;;
    # libwayland-dev and libwayland-bin build the virtual pointer that clicks on sway.
    sway) echo sway waybar grim qt6-wayland libwayland-dev libwayland-bin ;;
    xembed) echo trayer ;;
    *)
      echo "install-hosts.sh: unknown host $1 (mate, xfce, gnome, plasma, sway, xembed)" >&2
      return 1
      ;;
  esac
}

only_list=0
if [ "${1:-}" = --missing ]; then
  only_list=1
  shift
fi
hosts=("$@")
[ ${#hosts[@]} -gt 0 ] || hosts=(mate xfce gnome plasma sway xembed)
wanted=("${common[@]}")
for host in "${hosts[@]}"; do
  list=$(packages_of "${host%%-*}") || exit 2
  read -r -a more <<<"$list"
  wanted+=("${more[@]}")
done

missing=()
for package in $(printf '%s\n' "${wanted[@]}" | sort -u); do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
    missing+=("$package")
done
if [ "$only_list" -eq 1 ]; then
  echo "${missing[*]}"
  exit 0
fi
[ ${#missing[@]} -gt 0 ] || exit 0

sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
  "${missing[@]}" >/dev/null
