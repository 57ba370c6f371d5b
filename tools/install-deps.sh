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
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  sudo=(sudo)
fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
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
