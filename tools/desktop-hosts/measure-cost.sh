#!/usr/bin/env bash
# Runs corvane-simulated (its built-in script) and minimal-tray.cpp side by side for SECONDS
# (default 60) on a headless panel, then prints each one's CPU time (all threads), context switches
# per second (all threads, voluntary and not), peak resident memory, private memory (the pages no
# other process maps: a library only this program uses counts, so the figure moves with what else
# runs) and of that what the program wrote itself (dirty), read from /proc. With MAPS_DIR, the
# files each one maps (shared objects, fonts, caches) are listed there too, in
# corvane-simulated.maps and minimal-tray.maps, to see what a run loads.
#   tools/desktop-hosts/measure-cost.sh BUILD_DIR [SECONDS] [MAPS_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?build folder holding apps/corvane-simulated}" && pwd)
seconds=${2:-60}
maps_dir=${3:-}
work=$(mktemp -d)

g++ -std=c++20 -O2 -fPIC "$here/minimal-tray.cpp" -o "$work/minimal-tray" \
  $(pkg-config --cflags --libs Qt6Widgets)

eval "$("$here/run-host.sh" "$work/host")"
pids=()
stop() {
  [ ${#pids[@]} -eq 0 ] || kill "${pids[@]}" 2>/dev/null || true
  "$here/run-host.sh" --stop "$work/host" >/dev/null 2>&1 || true
}
trap stop EXIT

# Installed as a person keeps it, in the Applications folder of the host's private home, so that
# no move prompt is part of the figures.
export HOME="$work/host/home"
mkdir -p "$HOME/Applications/Corvane.app"
cp "$build/apps/corvane-simulated" "$HOME/Applications/Corvane.app/"
# The libraries the program loads on first need sit beside it, as in the bundle.
for library in "$build"/apps/libcorvane_*.so; do
  [ -e "$library" ] && cp "$library" "$HOME/Applications/Corvane.app/"
done
"$HOME/Applications/Corvane.app/corvane-simulated" >"$work/corvane.log" 2>&1 &
pids+=($!)
"$work/minimal-tray" >"$work/tray.log" 2>&1 &
pids+=($!)
sleep "$seconds"

ticks=$(getconf CLK_TCK)
printf '%-20s %10s %12s %14s %14s %14s\n' program "cpu (s)" "switches/s" "peak RSS (KiB)" \
  "private (KiB)" "dirty (KiB)"
for index in 0 1; do
  pid=${pids[$index]}
  name=$([ "$index" -eq 0 ] && echo corvane-simulated || echo minimal-tray)
  # utime and stime are fields 14 and 15 of /proc/PID/stat, after the command in parentheses.
  cpu=$(sed -E 's/^.*\) //' "/proc/$pid/stat" | awk -v t="$ticks" '{printf "%.2f", ($12 + $13) / t}')
  # Every thread's switches: Qt runs its D-Bus connection on a thread of its own.
  switches=$(cat /proc/"$pid"/task/*/status | awk '/ctxt_switches/ {s += $2} END {print s}')
  peak=$(awk '/VmHWM/ {print $2}' "/proc/$pid/status")
  private=$(awk '/^Private_/ {s += $2} END {print s}' "/proc/$pid/smaps_rollup")
  dirty=$(awk '/^Private_Dirty/ {print $2}' "/proc/$pid/smaps_rollup")
  printf '%-20s %10s %12.2f %14s %14s %14s\n' "$name" "$cpu" \
    "$(echo "$switches / $seconds" | bc -l)" "$peak" "$private" "$dirty"
  if [ -n "$maps_dir" ]; then
    mkdir -p "$maps_dir"
    awk '$6 ~ /^\// {print $6}' "/proc/$pid/maps" | sort -u >"$maps_dir/$name.maps"
  fi
done
