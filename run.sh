#!/usr/bin/env bash
# Installs what Corvane needs, builds it and starts it.
#   ./run.sh                 in a desktop session: `corvane` in the session's panel, run from
#                            ~/Applications/Corvane.app, where the build's bundle is copied first.
#   ./run.sh --host HOST     (or without a display) a headless panel on a private session bus
#                            (tools/desktop-hosts/run-host.sh) running `corvane-simulated`, its
#                            built-in minute of every state. HOST: mate (the default), xfce, gnome,
#                            plasma, sway; also xfce-sntray, gnome-x11 and xembed. The host's
#                            packages are installed when missing. Right after start come a right
#                            and a left click on the item, then every few seconds the panel, and
#                            now and then a click again: screenshots in build/screenshots/HOST/,
#                            their paths printed.
# Ctrl-C stops everything this script started, by process id, and removes its folder in /tmp.
set -euo pipefail
cd "$(dirname "$0")"
root=$(pwd)
usage="usage: ./run.sh [--host mate|xfce|gnome|plasma|sway|xfce-sntray|gnome-x11|xembed]"

host=""
while [ $# -gt 0 ]; do
  case $1 in
  --host)
    [ $# -ge 2 ] || { echo "$usage" >&2; exit 2; }
    host=$2
    shift 2
    ;;
  --host=*)
    host=${1#--host=}
    shift
    ;;
  -h | --help)
    echo "$usage"
    exit 0
    ;;
  *)
    echo "$usage" >&2
    exit 2
    ;;
  esac
done
if [ -z "$host" ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  host=mate
fi
case $host in
"") ;;
mate | xfce-sntray | gnome-x11 | plasma | sway | xembed) ;;
xfce) host=xfce-indicator ;;
gnome) host=gnome-wayland ;;
xfce-indicator | gnome-wayland) ;;
*)
  echo "$usage" >&2
  exit 2
  ;;
esac

./tools/install-deps.sh
if [ -n "$host" ]; then
  ./tools/desktop-hosts/install-hosts.sh "${host%%-*}"
fi

cmake -S . -B build >/dev/null
# The application folder the build lays out; the programs run from it, as a person runs them.
cmake --build build --parallel "$(nproc)" --target corvane_bundle
bundle="$root/build/Corvane.app"

# Copies the bundle into HOME's Applications folder, where a person keeps a portable program, so
# that its first launch does not ask to be moved there; prints where it went.
install_bundle() {
  local applications=$1/Applications
  mkdir -p "$applications"
  local staged
  staged=$(mktemp -d "$applications/.Corvane.app.XXXXXX")
  cp -a "$bundle/." "$staged/"
  chmod 755 "$staged"
  rm -rf "$applications/Corvane.app"
  mv "$staged" "$applications/Corvane.app"
  echo "$applications/Corvane.app"
}

if [ -z "$host" ]; then
  installed=$(install_bundle "$HOME")
  exec "$installed/corvane"
fi

state=$(mktemp -d /tmp/corvane-run.XXXXXX)
# sway's session runs as another user when root starts it; it must reach its folder in here.
[ "$host" = sway ] && chmod 755 "$state"
shots="$root/build/screenshots/$host"
rm -rf "$shots"
mkdir -p "$shots"
app_pid=""
stop() {
  trap - INT TERM EXIT
  # Each step may find its process gone already; none of that may keep the host running.
  if [ -n "$app_pid" ] && kill -0 "$app_pid" 2>/dev/null; then
    kill "$app_pid" 2>/dev/null || true
    for _ in $(seq 50); do
      kill -0 "$app_pid" 2>/dev/null || break
      sleep 0.1
    done
  fi
  # Also a host cut short while starting: it names what it started as it goes.
  if [ -f "$state/host/pids" ]; then
    "$root/tools/desktop-hosts/run-host.sh" --stop "$state/host" >/dev/null 2>&1 || true
  fi
  rm -rf "$state"
  echo "run.sh: stopped"
}
trap stop INT TERM EXIT

here="$root/tools/desktop-hosts/run-host.sh"
# Tall enough for the popup and the menu to open in one column.
geometry=640x400
case $host in gnome-* | plasma | sway) geometry=1024x600 ;; esac
exports=$("$here" -H "$host" -g "$geometry" "$state/host")
eval "$exports"
host_dir=$STATE_DIR

# The program gets the host's private home, with the bundle in its Applications folder.
app_home="$host_dir/home"
installed=$(install_bundle "$app_home")
[ "$host" = sway ] && [ "$(id -u)" -eq 0 ] && chown -R 65534:65534 "$app_home"
width=${SCREEN_GEOMETRY%%x*}
rest=${SCREEN_GEOMETRY#*x}
height=${rest%%+*}

shot() { "$here" --shot "$host_dir" "$@" 2>/dev/null; }
pointer() { "$here" --pointer "$host_dir" "$@" 2>/dev/null || true; }
away() { pointer $((width / 2)) $((height / 2)); }

# Every host here keeps its tray at the right end of the panel; the left end may still be
# filling in (Plasma's task manager), so only the right half is compared.
IFS='x+' read -r panel_w panel_h panel_x panel_y <<<"$PANEL_GEOMETRY"
tray_area="$((panel_w / 2))x$panel_h+$((panel_x + panel_w / 2))+$panel_y"
away
shot "$state/before.png" "$tray_area" || true
HOME=$app_home XDG_CONFIG_HOME=$app_home/.config XDG_DATA_HOME=$app_home/.local/share \
  XDG_CACHE_HOME=$app_home/.cache "$here" --as "$host_dir" "$installed/corvane-simulated" \
  >"$state/corvane.log" 2>&1 &
app_pid=$!
echo "run.sh: Corvane runs on the headless $host (pid $app_pid); Ctrl-C stops it"

registered() {
  "$here" --as "$host_dir" gdbus call --session --dest org.kde.StatusNotifierWatcher \
    --object-path /StatusNotifierWatcher --method org.freedesktop.DBus.Properties.Get \
    org.kde.StatusNotifierWatcher RegisteredStatusNotifierItems 2>/dev/null | grep -q "'"
}
for _ in $(seq 100); do
  [ "$host" = xembed ] && break
  registered && break
  kill -0 "$app_pid" 2>/dev/null || break
  sleep 0.1
done
sleep 2 # the host reads the item and draws it

# The item: where the host says it is, or else where the panel changed when it came.
item=""
place=$("$here" --item "$host_dir" 2>/dev/null) || place=""
if [ -z "$place" ] && shot "$state/after.png" "$tray_area" && [ -s "$state/before.png" ]; then
  changed=$(compare -fuzz 5% "$state/before.png" "$state/after.png" -compose src \
    -highlight-color black -lowlight-color white "$state/diff.png" 2>/dev/null
    convert "$state/diff.png" -trim info:- 2>/dev/null | awk '{print $3 "+" $4}') || true
  if [ -n "$changed" ] && [ "${changed%%+*}" != 1x1 ]; then
    IFS='x+' read -r w h _ _ x y <<<"$changed"
    place="${w}x$h+$((panel_x + panel_w / 2 + x))+$((panel_y + y))"
  fi
fi
if [ -n "$place" ]; then
  IFS='x+' read -r w h x y <<<"$place"
  # The icon: at the left end of the item (a label follows it), at mid-height.
  item="$((x + (h < 24 ? h : 24) / 2 + 2)) $((y + h / 2))"
  echo "run.sh: the item sits at $place"
fi
[ -n "$item" ] || echo "run.sh: the item was not found in the panel; no clicks" >&2

# Opens what `button` opens on the item, photographs the screen, closes it again.
click_and_shoot() {
  local button=$1 name=$2
  [ -n "$item" ] || return 0
  # shellcheck disable=SC2086
  pointer $item "$button"
  sleep 1.2
  shot "$shots/$name.png" && echo "$shots/$name.png"
  # A click on the empty middle of the screen closes a menu or a popup on every host.
  away
  pointer $((width / 2)) $((height / 2)) left
  sleep 0.5
}

shot "$shots/panel-000.png" "$PANEL_GEOMETRY" && echo "$shots/panel-000.png"
click_and_shoot right first-right-click
click_and_shoot left first-left-click

count=0
while kill -0 "$app_pid" 2>/dev/null; do
  sleep 3
  count=$((count + 1))
  away
  name=$(printf '%s/panel-%03d.png' "$shots" "$count")
  shot "$name" "$PANEL_GEOMETRY" && echo "$name"
  if [ $((count % 5)) -eq 0 ]; then
    if [ $(((count / 5) % 2)) -eq 1 ]; then
      click_and_shoot left "$(printf 'left-%03d' "$count")"
    else
      click_and_shoot right "$(printf 'right-%03d' "$count")"
    fi
  fi
done
