#!/usr/bin/env bash
# Idle CPU of the real flagrig with its settings window open on a private X desktop (Xvfb,
# openbox), without a screen reader and then with the accessibility bus saying one is on (as
# Orca does when it starts): the nanoseconds its threads ran over the same window, each run
# started afresh. What is published for readers must cost nothing while none is active.
#
#   bench/flagrig_settings_idle_bench.sh [folder]   FLAGRIG_BIN=<path> picks another binary;
#                                                   IDLE_SECONDS=<n> the idle window (30)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [[ "${1:-}" != --inside ]]; then
  out=${1:-$(mktemp -d "${TMPDIR:-/tmp}/flagrig-bench.XXXXXX")}
  mkdir -p "$out"
  exec dbus-run-session -- "$0" --inside "$(cd "$out" && pwd)" 2>/dev/null
fi
xs_out=$2
# shellcheck source=tools/lib/xsession.sh
source "$root/tools/lib/xsession.sh"
trap xs_end EXIT
: >"$xs_out/log.txt"
xs_private_home
bin=${FLAGRIG_BIN:-$root/build/default/Sources/Flagrig/flagrig}
window=${IDLE_SECONDS:-30}
[[ -x "$bin" ]] || xs_fail "no binary at $bin (build the flagrig target first)"
xs_start_server
xs_start_desktop
xs_start_accessibility

cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{s += $1} END {printf "%.0f", s}'; }
settings_shown() { xdotool search --onlyvisible --pid "$1" --name '^Flagrig Settings$' >/dev/null 2>&1; }

# idle <label>: starts the settings window for a fresh user, lets it settle, then counts its CPU
# time over the window.
idle() {
  local home="$xs_out/home-$1" pid before after
  rm -rf "$home"
  mkdir -p "$home/config" "$home/state" "$home/runtime"
  chmod 700 "$home/runtime"
  HOME=$home XDG_RUNTIME_DIR=$home/runtime XDG_CONFIG_HOME=$home/config \
    XDG_STATE_HOME=$home/state "$bin" --show-settings >>"$xs_out/flagrig.log" 2>&1 &
  pid=$!
  xs_pids+=("$pid")
  wait_for 30 "the settings window" settings_shown "$pid"
  # Start-up work (fonts, the first paint, the keychain) is over well within this.
  sleep 5
  before=$(cpu_ns "$pid")
  sleep "$window"
  after=$(cpu_ns "$pid")
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  awk -v ns=$((after - before)) -v s="$window" -v label="$1" \
    'BEGIN {printf "idle CPU, settings open, %s: %.1f ms over %d s (%.3f%%)\n", label, ns / 1e6, s, ns / 1e7 / s}'
}

idle "no screen reader"
dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
  org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:ScreenReaderEnabled \
  variant:boolean:true >/dev/null
idle "screen reader on"
