# The screen reader Orca on the private desktop of tools/lib/xsession.sh, speaking into a sound
# sink of its own, with what it speaks read back as it speaks. Sourced after xsession.sh, inside
# the private D-Bus session the script runs in (dbus-run-session, with XDG_RUNTIME_DIR a folder
# of the run's own), with $xs_out set. tools/e2e-screen-reader shows it at work.
#
#   source "$root/tools/lib/xsession.sh"; source "$root/tools/lib/orca-session.sh"
#   orca_private_env        # first: private HOME and XDG folders, settings in memory
#   xs_start_server; xs_start_desktop; xs_start_accessibility
#   orca_start              # sound sink, speech server, Orca; returns once Orca has spoken
#   flagrig … &             # after Orca (Qt looks for a screen reader when it starts); no
#   orca_watch $!           #   QT_LINUX_ACCESSIBILITY_ALWAYS_ON needed: Orca turns the bus on
#   orca_press Tab          # a mark (what Orca speaks from now on counts), the key, and a
#                           #   wait until Orca has let the application have it
#   orca_wait_spoken "Launch at login" || xs_fail "Orca said instead: $(orca_heard)"
#   orca_press space
#   orca_spoke "checked" || echo "not read; Orca said: $(orca_heard)"
#
# orca_wait_spoken waits until Orca has spoken a phrase since the mark, for at least XS_DEADLINE
# seconds. orca_spoke answers the same without waiting out a deadline when Orca says nothing:
# it is false once Orca has handled every event sent to it before the call and every event the
# watched application sent before it answered two calls (orca_settle) without speaking the
# phrase. Keys sent with orca_press have reached the application by then; what the
# application does later on its own (a window the window manager activates, a timer) needs a
# state to wait for first: a focus event Orca handled (orca_wait_focus), the accessibility
# tree, a preference written. orca_spoken lists what Orca spoke since the mark, orca_heard the
# same on one line; orca_wait_command and orca_wait_key wait for Orca's own commands and keys.
#
# Orca's log ($orca_log, $xs_out/orca.log) holds its debug lines: every event it got, queued
# and handled, each key and command, and each "SPEECH OUTPUT" line. The sound server, the
# speech server and Orca are ended by xs_end, after orca_stop: trap 'orca_stop; xs_end' EXIT.

orca_lib=$(dirname "${BASH_SOURCE[0]}")
orca_log=
orca_pid=
orca_barrier_pid=
orca_mark_at=0
orca_barriers=0

# orca_private_env [folder]: xs_private_home in that folder ($xs_out/orca-home by default), and
# desktop settings kept in memory, for this shell and for the services the session bus starts
# from now on (the accessibility bus, dconf): nothing reads or writes the user's own settings,
# and Orca starts with its defaults, as for a new user.
orca_private_env() {
  xs_private_home "${1:-$xs_out/orca-home}"
  export GSETTINGS_BACKEND=memory
  dbus-update-activation-environment GSETTINGS_BACKEND >>"$xs_out/processes.log" 2>&1 ||
    xs_fail "could not set the session bus's environment (dbus-update-activation-environment)"
}

# orca_start: a null sound sink (without one, the speech server blocks Orca at its first
# word), a speech server of this session's own, an application Orca queues barriers behind,
# and Orca with its speech log in $xs_out/orca.log. Returns once Orca has said "Screen reader
# on." and has taken a first barrier from its queue. Needs the accessibility bus.
orca_start() {
  local tool
  for tool in pulseaudio speech-dispatcher /usr/bin/orca; do
    command -v "$tool" >/dev/null || xs_fail "$tool is not installed (tools/setup installs it)"
  done
  /usr/bin/python3 -c 'import orca, gi; gi.require_version("Gtk", "3.0")' 2>/dev/null ||
    xs_fail "Orca's Python modules or GTK are missing (tools/setup installs them)"
  [[ -n "${XDG_RUNTIME_DIR:-}" && -d "$XDG_RUNTIME_DIR" ]] ||
    xs_fail "no XDG_RUNTIME_DIR for the sound and speech servers' sockets"

  export PULSE_SERVER="unix:$XDG_RUNTIME_DIR/pulse/native"
  xs_spawn pulseaudio --daemonize=no --exit-idle-time=-1 --disallow-exit -n \
    -L module-null-sink -L module-native-protocol-unix >/dev/null
  wait_for 20 "the sound server" test -S "$XDG_RUNTIME_DIR/pulse/native"

  # Started here rather than by Orca's first word, so that it ends with the run.
  local speechd_socket="$XDG_RUNTIME_DIR/speech-dispatcher/speechd.sock"
  mkdir -p "$XDG_RUNTIME_DIR/speech-dispatcher"
  export SPEECHD_ADDRESS="unix_socket:$speechd_socket"
  xs_spawn speech-dispatcher --run-single --timeout 0 --communication-method unix_socket \
    --socket-path "$speechd_socket" >/dev/null
  wait_for 20 "the speech server" test -S "$speechd_socket"

  orca_log="$xs_out/orca.log"
  : >"$orca_log"
  "$orca_lib/orca-speaking" --disable braille --disable braille-monitor \
    >>"$xs_out/processes.log" 2>>"$orca_log" &
  orca_pid=$!
  xs_pids+=("$orca_pid")
  orca_mark
  orca_wait_spoken "Screen reader on." ||
    xs_fail "Orca never said \"Screen reader on.\" (log: $orca_log)"

  # The barrier application: its input stays open on descriptor 8 for the whole run.
  local fifo="$xs_out/.orca-barrier"
  rm -f "$fifo"
  mkfifo "$fifo"
  "$orca_lib/orca-barrier" <"$fifo" >"$xs_out/.orca-barrier-ready" 2>>"$xs_out/processes.log" &
  orca_barrier_pid=$!
  xs_pids+=("$orca_barrier_pid")
  exec 8>"$fifo"
  rm -f "$fifo"
  wait_for 20 "the barrier application" grep -q ready "$xs_out/.orca-barrier-ready"
  # A first barrier may come before Orca knows the application: repeat until one arrives.
  local deadline=$((SECONDS + XS_DEADLINE))
  until orca_settle 2; do
    ((SECONDS < deadline)) || xs_fail "Orca never took a barrier from its queue"
  done
  xs_log "Orca speaks (log: $orca_log)"
}

# orca_stop: ends Orca and waits until it has, while the speech server still runs (ended
# together by xs_end, Orca would wait 10 s for the speech server to say "Screen reader off."):
# call it before xs_end. Orca's Python runs its signal handler only once its loop wakes, so an
# event is sent after the signal; an Orca that still does not end (blocked in a call to an
# application that stopped answering) is killed once it has had its own 10 s for a shutdown.
orca_stop() {
  [[ -n "$orca_pid" ]] || return 0
  kill "$orca_pid" 2>/dev/null || return 0
  if kill -0 "$orca_barrier_pid" 2>/dev/null; then echo "orca-stop-$$" >&8 || true; fi
  local deadline=$((SECONDS + 11))
  while kill -0 "$orca_pid" 2>/dev/null; do
    if ((SECONDS >= deadline)); then
      xs_log "Orca did not end on SIGTERM: killed"
      kill -KILL "$orca_pid" 2>/dev/null || true
      break
    fi
    sleep 0.05
  done
}

# orca_mark: what Orca speaks from now on counts for orca_spoken and orca_wait_spoken.
orca_mark() {
  orca_mark_at=$(stat -c %s "$orca_log")
}

# orca_spoken: what Orca spoke since the mark, one utterance a line.
orca_spoken() {
  "$orca_lib/orca-spoken" "$orca_log" "$orca_mark_at"
}

# orca_focused: the elements that gained the focus in the events Orca handled since the mark,
# "role<TAB>name" a line.
orca_focused() {
  "$orca_lib/orca-spoken" --focus "$orca_log" "$orca_mark_at"
}

# orca_wait_focus [name]: waits until Orca has handled an event giving the focus to an element
# of that name (any element without one) since the mark, and prints its "role<TAB>name"; false
# after XS_DEADLINE seconds without one.
orca_wait_focus() {
  local deadline=$((SECONDS + XS_DEADLINE)) last
  while true; do
    if [[ $# -eq 0 ]]; then
      last=$(orca_focused | tail -1)
    else
      last=$(orca_focused | awk -F'\t' -v name="$1" '$2 == name' | tail -1)
    fi
    [[ -n "$last" ]] && break
    ((SECONDS < deadline)) || return 1
    sleep 0.05
  done
  echo "$last"
}

# orca_wait_control_focus: as orca_wait_focus without a name, for a key that moves the focus
# among a window's controls (Tab, the arrows): a window's own focus event is passed over, since a
# window that opened with nothing focused may have its event handled only after the key.
orca_wait_control_focus() {
  local deadline=$((SECONDS + XS_DEADLINE)) last
  while true; do
    last=$(orca_focused | awk -F'\t' '$1 != "frame" && $1 != "window" && $1 != "dialog"' | tail -1)
    [[ -n "$last" ]] && break
    ((SECONDS < deadline)) || return 1
    sleep 0.05
  done
  echo "$last"
}

# orca_press <keys…>: a mark, then the keys (xdotool key), then waits until Orca has handled the
# press of every key in them (a modifier counts: "ctrl+w" is two keys; a release may go to
# another window once the press has moved the focus). With a reader on the
# bus, Qt holds each key until the reader has said whether it takes it, so only then is the key
# on its way to the application. False after XS_DEADLINE seconds. A key another client grabs (a
# global hot key) never reaches Orca: send it with xdotool after orca_mark.
orca_press() {
  orca_mark
  orca_keys "$@"
}

# orca_keys <keys…>: orca_press without the mark.
orca_keys() {
  local from key keys=0 deadline=$((SECONDS + XS_DEADLINE))
  from=$(stat -c %s "$orca_log")
  xdotool key "$@"
  for key in "$@"; do keys=$((keys + $(tr -cd '+' <<<"$key" | wc -c) + 1)); done
  until (($(tail -c +$((from + 1)) "$orca_log" |
    grep -c '^^^^^^ PROCESS ATSPI_KEY_PRESSED_EVENT') >= keys)); do
    ((SECONDS < deadline)) || return 1
    sleep 0.02
  done
}

# orca_wait_key <key>: waits until Orca has handled the press of that key (its name in Orca's
# log: "Return", "Tab", "space") since the mark; false after XS_DEADLINE seconds. With a reader
# on the bus, Qt holds each key until the reader has said whether it takes it: a pointer action
# right after a key may otherwise reach the application before the key does.
orca_wait_key() {
  local deadline=$((SECONDS + XS_DEADLINE))
  until tail -c +$((orca_mark_at + 1)) "$orca_log" |
    grep -F "^^^^^ PROCESS ATSPI_KEY_PRESSED_EVENT: '$1' (" >/dev/null; do
    ((SECONDS < deadline)) || return 1
    sleep 0.05
  done
}

# orca_wait_command <handler> [count]: waits until Orca has run that many of its commands (a key
# it takes for itself, such as Insert+KP_Enter) since the mark, the last one of the handler
# whose description its log gives ("Speak the title bar"); false after XS_DEADLINE seconds.
orca_wait_command() {
  local deadline=$((SECONDS + XS_DEADLINE))
  until tail -c +$((orca_mark_at + 1)) "$orca_log" | awk -v handler="$1" -v count="${2:-1}" '
      /^vvvvv CONSUME / { started = 1 }
      /INFO: Handler is / { last = substr($0, index($0, "Handler is ") + 11) }
      /^\^\^\^\^\^ CONSUME / && started { done++; finished = last }
      END { exit !(done >= count && finished == handler) }'; do
    ((SECONDS < deadline)) || return 1
    sleep 0.05
  done
}

# orca_watch <pid>: the process whose input orca_settle waits for besides Orca's queue (the
# application the keys go to).
orca_app_pid=
orca_watch() { orca_app_pid=$1; }

# orca_settle [seconds]: returns once Orca has handled every event sent to it before the call,
# and every event the watched process sent before it answered two calls one after the other
# (which it does once it has handled the input it was given before them): a barrier queued
# behind them has left Orca's queue. Fails after the seconds given, XS_DEADLINE by default.
orca_settle() {
  local bound=${1:-$XS_DEADLINE} deadline
  orca_barriers=$((orca_barriers + 1))
  orca_barrier="orca-barrier-$$-$orca_barriers"
  deadline=$((SECONDS + bound))
  orca_alive || return 1
  echo "$orca_app_pid $orca_barrier" >&8
  until "$orca_lib/orca-spoken" "$orca_log" "$orca_mark_at" "$orca_barrier" >/dev/null; do
    ((SECONDS < deadline)) && orca_alive || return 1
    sleep 0.05
  done
}

# orca_alive: Orca and the barrier application still run; says so in the log when not.
orca_alive() {
  kill -0 "$orca_pid" 2>/dev/null || { xs_log "Orca has ended (log: $orca_log)"; return 1; }
  kill -0 "$orca_barrier_pid" 2>/dev/null || { xs_log "the barrier application has ended"; return 1; }
}

# orca_phrase <text>: the text with its blanks collapsed, as orca_spoken writes utterances.
orca_phrase() { tr -s '[:space:]' ' ' <<<"$1" | sed 's/^ //; s/ $//'; }

# orca_wait_spoken <phrase> [seconds]: waits until Orca has spoken the phrase since the mark;
# false after the seconds given (at least XS_DEADLINE) without it.
orca_wait_spoken() {
  local phrase bound=$((${2:-0} > XS_DEADLINE ? ${2:-0} : XS_DEADLINE)) deadline
  phrase=$(orca_phrase "$1")
  deadline=$((SECONDS + bound))
  # grep reads to the end (no -q): a writer cut short fails the pipeline under pipefail.
  until orca_spoken | grep -F -- "$phrase" >/dev/null; do
    ((SECONDS < deadline)) || return 1
    sleep 0.1
  done
}

# orca_spoke [-i] [-x] <phrase>: whether Orca has spoken the phrase since the mark (-i: in any
# case; -x: as a whole utterance): true as soon as it has, false once Orca has settled twice
# without it (the second time for what the application sends on a later turn of its loop).
# Fails the run when Orca does not settle within XS_DEADLINE seconds.
orca_spoke() {
  local -a how=(-F)
  while [[ "${1:-}" == -[ix] ]]; do how+=("$1"); shift; done
  local phrase round
  phrase=$(orca_phrase "$1")
  for round in 1 2; do
    orca_spoken | grep "${how[@]}" -- "$phrase" >/dev/null && return 0
    orca_settle || xs_fail "Orca did not settle (log: $orca_log)"
  done
  orca_spoken | grep "${how[@]}" -- "$phrase" >/dev/null
}

# orca_count_spoken <phrase>: how many of Orca's utterances since the mark hold the phrase.
orca_count_spoken() {
  orca_spoken | grep -cF -- "$(orca_phrase "$1")" || true
}

# orca_heard: what Orca spoke since the mark on one line, for a failure message.
orca_heard() {
  local said
  said=$(orca_spoken | sed 's/^/"/; s/$/"/' | paste -sd ' ' -)
  echo "${said:-nothing}"
}
