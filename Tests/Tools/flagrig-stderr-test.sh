#!/usr/bin/env bash
# The flagrig program names the single-instance folder on stderr when it cannot use it; the
# folder comes from the environment (XDG_RUNTIME_DIR), so a terminal escape, a line break or a
# bidirectional control in its name is escaped, each message on one line. Cases: the lock held by
# another process whose socket never answers; the folder on a read-only file system (only where
# this user may make a mount namespace of its own).
set -euo pipefail
bin=$1
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
name=$'run\e]0;owned\a\nFORGED \u202Ekcol'
shown='run\u001B]0;owned\u0007\nFORGED \u202Ekcol'
run="$home/$name"
mkdir -m 700 "$run"

# Nothing of this session (its display, its bus, its folders) but the sanitizers' options.
launch() {
  local keep=() v
  for v in ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS TSAN_OPTIONS; do
    [[ -n "${!v:-}" ]] && keep+=("$v=${!v}")
  done
  env -i HOME="$home" XDG_RUNTIME_DIR="$run" XDG_CONFIG_HOME="$home/config" \
    XDG_STATE_HOME="$home/state" PATH=/usr/bin:/bin "${keep[@]}" "$@" 9>&- >/dev/null \
    2>"$home/stderr"
}
# Each line of stderr starts "flagrig: ", and no raw control or bidirectional control is left.
check() {
  local what=$1 expected=$2
  if LC_ALL=C grep -q $'[\x01-\x08\x0b-\x1f\x7f]\|\xe2\x80\xae' "$home/stderr"; then
    echo "$what: raw controls on stderr:" >&2; cat -v "$home/stderr" >&2; exit 1
  fi
  if grep -qv '^flagrig: ' "$home/stderr"; then
    echo "$what: a line of stderr is not a message of its own:" >&2; cat -v "$home/stderr" >&2
    exit 1
  fi
  grep -qF -- "$expected" "$home/stderr" ||
    { echo "$what: not said: $expected" >&2; cat -v "$home/stderr" >&2; exit 1; }
}

exec 9>"$run/flagrig.lock"
flock -n 9
status=0
launch "$bin" || status=$?
((status == 1)) || { echo "with the lock held elsewhere it ended with $status" >&2; exit 1; }
check "lock held" "did not answer at $home/$shown/flagrig.socket"
exec 9>&-
rm -f "$run/flagrig.lock"

if unshare -rm true 2>/dev/null; then
  # Within its own mount namespace the folder is read-only: no lock file can be made there.
  launch unshare -rm sh -c 'mount --bind -o ro "$XDG_RUNTIME_DIR" "$XDG_RUNTIME_DIR" &&
    mount -o remount,bind,ro "$XDG_RUNTIME_DIR" && exec "$0"' "$bin" || true
  check "read-only folder" "no single-instance lock can be had in $home/$shown;"
else
  echo "no mount namespace for this user: the read-only folder is not tried"
fi
