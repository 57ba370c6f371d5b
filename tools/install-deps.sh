#!/usr/bin/env bash
# Installs, with apt-get, whatever Corvane needs to build, test and run and is not
# on this Debian machine yet. Runs as root, or through sudo when that is there.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git
  libgtest-dev googletest libbenchmark-dev
  libicu-dev gettext
  qt6-base-dev qt6-base-dev-tools qt6-translations-l10n dbus-x11 fonts-dejavu-core
  fonts-noto-cjk
  xvfb xdotool
  desktop-file-utils
  lintian appstream
  clang libclang-rt-14-dev clang-format clang-tidy
  locales
  # corvane-meter's metrics, checked by Prometheus's promtool and served by a real node_exporter.
  prometheus prometheus-node-exporter
)

# A package is installed, missing, or on the disk but not finished (an install that was
# interrupted: half-installed, unpacked, half-configured, triggers not yet run), which is fixed in
# place rather than installed again from nothing.
missing=()
unfinished=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  case "$status" in
  "install ok installed" | "hold ok installed") ;;
  *" half-installed" | *" unpacked" | *" half-configured" | *" triggers-awaited" | \
    *" triggers-pending")
    unfinished+=("$package")
    ;;
  *) missing+=("$package") ;;
  esac
done

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  sudo=(sudo)
fi

# Another apt or dpkg (an unattended upgrade, a second script) holds the package manager's lock
# for a while; wait for it rather than fail.
apt_get() {
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 "$@"
}
# apt-get update takes the lists' lock, which that option does not wait for. Once per run.
lists_updated=0
update_lists() {
  [ "$lists_updated" -eq 1 ] && return 0
  lists_updated=1
  for _ in $(seq 60); do
    if apt_get update -qq; then
      return 0
    fi
    echo "apt-get update failed; trying again in 10 s (another package manager may hold its lock)"
    sleep 10
  done
  apt_get update -qq
}

if [ ${#unfinished[@]} -gt 0 ]; then
  echo "Finishing: ${unfinished[*]}"
  "${sudo[@]}" dpkg --force-confdef --force-confold --configure -a || true
  update_lists
  apt_get install -y -qq --no-install-recommends --reinstall "${unfinished[@]}" >/dev/null
fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  update_lists
  apt_get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The translation tests switch among these locales; glibc only knows generated ones.
wanted_locales=(en_US.UTF-8 de_DE.UTF-8 fr_FR.UTF-8 ar_EG.UTF-8 es_ES.UTF-8 it_IT.UTF-8
  pt_BR.UTF-8 nl_NL.UTF-8 pl_PL.UTF-8 ru_RU.UTF-8 ja_JP.UTF-8 zh_CN.UTF-8 he_IL.UTF-8)
generate=0
for name in "${wanted_locales[@]}"; do
  if ! locale -a 2>/dev/null | grep -qix "${name/UTF-8/utf8}"; then
    generate=1
  fi
done
if [ "$generate" -eq 1 ]; then
  for name in "${wanted_locales[@]}"; do
    line="$name UTF-8"
    grep -qx "$line" /etc/locale.gen 2>/dev/null || echo "$line" | "${sudo[@]}" tee -a /etc/locale.gen >/dev/null
  done
  "${sudo[@]}" locale-gen >/dev/null
fi
