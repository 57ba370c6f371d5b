#!/usr/bin/env bash
# Runs corvane-simulated (its built-in script) and minimal-tray.cpp side by side for SECONDS
# (default 60) on a headless panel, then prints each one's CPU time (all threads), context switches
# per second (all threads, voluntary and not) and peak resident memory, read from /proc.
#   tools/desktop-hosts/measure-cost.sh BUILD_DIR [SECONDS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?build folder holding apps/corvane-simulated}" && pwd)
seconds=${2:-60}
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
"$HOME/Applications/Corvane.app/corvane-simulated" >"$work/corvane.log" 2>&1 &
pids+=($!)
"$work/minimal-tray" >"$work/tray.log" 2>&1 &
pids+=($!)
sleep "$seconds"

ticks=$(getconf CLK_TCK)
printf '%-20s %10s %12s %14s\n' program "cpu (s)" "switches/s" "peak RSS (KiB)"
for index in 0 1; do
  pid=${pids[$index]}
  name=$([ "$index" -eq 0 ] && echo corvane-simulated || echo minimal-tray)
  # utime and stime are fields 14 and 15 of /proc/PID/stat, after the command in parentheses.
  cpu=$(sed -E 's/^.*\) //' "/proc/$pid/stat" | awk -v t="$ticks" '{printf "%.2f", ($12 + $13) / t}')
  # Every thread's switches: Qt runs its D-Bus connection on a thread of its own.
  switches=$(cat /proc/"$pid"/task/*/status | awk '/ctxt_switches/ {s += $2} END {print s}')
  peak=$(awk '/VmHWM/ {print $2}' "/proc/$pid/status")
  printf '%-20s %10s %12.2f %14s\n' "$name" "$cpu" "$(echo "$switches / $seconds" | bc -l)" "$peak"
done
