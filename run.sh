#!/usr/bin/env bash
# Installs what Corvane needs, builds it and starts it.
#   In a desktop session: `corvane` in the session's panel.
#   Without a display: a headless panel (Xvfb, a private session bus, mate-panel's notification
#   area; tools/desktop-hosts/run-host.sh) running `corvane-simulated`, its built-in minute of
#   every state. Every few seconds a screenshot of the panel, and now and then of the open popup
#   or menu, goes to build/screenshots/; the paths are printed.
# Ctrl-C stops everything this script started, by process id.
set -euo pipefail
cd "$(dirname "$0")"
root=$(pwd)

./tools/install-deps.sh

headless=0
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  headless=1
  # The headless host and the screenshot tools.
  extra=(xvfb mate-panel dconf-cli x11-utils imagemagick xdotool dbus)
  missing=()
  for package in "${extra[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
      missing+=("$package")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    echo "Installing: ${missing[*]}"
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
      "${missing[@]}" >/dev/null
  fi
fi

cmake -S . -B build >/dev/null
# The application folder the build lays out; the programs run from it, as a person runs them.
cmake --build build --parallel "$(nproc)" --target corvane_bundle
bundle="$root/build/Corvane.app"

if [ "$headless" -eq 0 ]; then
  exec "$bundle/corvane"
fi

state="$root/build/headless-host"
shots="$root/build/screenshots"
mkdir -p "$shots"
display=""
for number in $(seq 90 140); do
  if [ ! -e "/tmp/.X11-unix/X$number" ] && [ ! -e "/tmp/.X$number-lock" ]; then
    display=$number
    break
  fi
done
[ -n "$display" ] || { echo "run.sh: no free X display number" >&2; exit 1; }

app_pid=""
stop() {
  trap - INT TERM EXIT
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
  "$root/tools/desktop-hosts/run-host.sh" --stop "$state" >/dev/null 2>&1 || true
  echo "run.sh: stopped"
}
trap stop INT TERM EXIT

# Tall enough for the popup and the menu to open in one column.
eval "$("$root/tools/desktop-hosts/run-host.sh" -g 640x400 "$display" "$state")"
"$bundle/corvane-simulated" >"$state/corvane.log" 2>&1 &
app_pid=$!
echo "run.sh: Corvane runs on display :$display (pid $app_pid); Ctrl-C stops it"

# The tray sits at the right end of the panel; its geometry is that of the applet's window.
tray_geometry() {
  xwininfo -root -tree 2>/dev/null |
    grep -F '("notification-area-applet" "Notification-area-applet")' |
    grep -oE '[0-9]+x[0-9]+\+0\+0  \+[0-9]+\+[0-9]+' | head -n 1
  true
}

shot=0
while kill -0 "$app_pid" 2>/dev/null; do
  sleep 3
  shot=$((shot + 1))
  name=$(printf '%s/panel-%03d.png' "$shots" "$shot")
  # The pointer stays off the tray, or its tool tip lands in the picture.
  xdotool mousemove 5 100 2>/dev/null || true
  import -window root -crop "$PANEL_GEOMETRY" +repage "$name" 2>/dev/null && echo "$name"
  if [ $((shot % 5)) -eq 0 ]; then
    # Left click: our popup with the panel; right click: the menu the panel host shows.
    button=$(( (shot / 5) % 2 == 1 ? 1 : 3 ))
    tray=$(tray_geometry)
    x=$(echo "$tray" | sed -E 's/.*  \+([0-9]+)\+([0-9]+)$/\1/')
    [ -n "$x" ] || continue
    xdotool mousemove $((x + 12)) 12 click "$button" 2>/dev/null || continue
    sleep 1
    what=$([ "$button" -eq 1 ] && echo popup || echo menu)
    name=$(printf '%s/%s-%03d.png' "$shots" "$what" "$shot")
    import -window root "$name" 2>/dev/null && echo "$name"
    xdotool key Escape 2>/dev/null || true
  fi
done
