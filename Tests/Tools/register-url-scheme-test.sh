#!/usr/bin/env bash
# tools/register-url-scheme writes a desktop entry naming Flagrig's icon and installs the icon
# in the hicolor theme: the SVG and a PNG of each usual size, each the size it says. Run again it
# does the same; a symlink planted at the icon's path is replaced, not written through; a
# relative XDG_DATA_HOME is ignored rather than taken from the current folder. Then a table of
# what may stand in its way (links to folders, a folder, a path the entry cannot hold) and of
# program paths, quoted as Flagrig's autostart entry quotes them and started by gio with an
# address; --check, which recognises the program registered last and writes nothing; and a
# process that swaps its new files for links while it runs.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" \
  "$root/tools/register-url-scheme" /opt/flagrig/flagrig >/dev/null
entry="$home/data/applications/flagrig.desktop"
grep -qx 'Icon=flagrig' "$entry" || { echo "no Icon=flagrig in $entry" >&2; exit 1; }
icons="$home/data/icons/hicolor"
cmp -s "$root/Sources/Flagrig/Resources/flagrig.svg" "$icons/scalable/apps/flagrig.svg" ||
  { echo "no scalable icon" >&2; exit 1; }
for size in 16 24 32 48 64 128 256; do
  png="$icons/${size}x${size}/apps/flagrig.png"
  got=$(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); print("%dx%d" % struct.unpack(">II", d[16:24]))' "$png")
  [ "$got" = "${size}x${size}" ] || { echo "$png is $got" >&2; exit 1; }
done

# Again, with a symlink planted where the icon goes: the file it points to stays as it was.
echo "not an icon" > "$home/victim"
ln -sf "$home/victim" "$icons/scalable/apps/flagrig.svg"
ln -sf "$home/victim" "$icons/48x48/apps/flagrig.png"
HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" \
  "$root/tools/register-url-scheme" /opt/flagrig/flagrig >/dev/null
[ "$(cat "$home/victim")" = "not an icon" ] || { echo "wrote through a symlink" >&2; exit 1; }
[ ! -L "$icons/scalable/apps/flagrig.svg" ] && [ ! -L "$icons/48x48/apps/flagrig.png" ] ||
  { echo "the planted symlink stayed" >&2; exit 1; }
cmp -s "$root/Sources/Flagrig/Resources/flagrig.svg" "$icons/scalable/apps/flagrig.svg" ||
  { echo "no scalable icon after the second run" >&2; exit 1; }
[ "$(grep -c '^Icon=' "$entry")" = 1 ] || { echo "the second run changed the entry" >&2; exit 1; }

# A relative XDG_DATA_HOME and XDG_CONFIG_HOME: below HOME, nothing in the current folder.
mkdir -p "$home/cwd" "$home/other"
(cd "$home/cwd" && HOME="$home/other" XDG_DATA_HOME="rel" XDG_CONFIG_HOME="relconf" \
  "$root/tools/register-url-scheme" /opt/flagrig/flagrig >/dev/null)
[ -z "$(ls -A "$home/cwd")" ] || { echo "wrote into the current folder" >&2; exit 1; }
grep -qx 'Icon=flagrig' "$home/other/.local/share/applications/flagrig.desktop" ||
  { echo "no entry below HOME with a relative XDG_DATA_HOME" >&2; exit 1; }
if command -v xdg-mime >/dev/null; then
  grep -qx 'x-scheme-handler/flagrig=flagrig.desktop' "$home/other/.config/mimeapps.list" ||
    { echo "no default below HOME with a relative XDG_CONFIG_HOME" >&2; exit 1; }
fi

registering=(env HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config"
  "$root/tools/register-url-scheme")
register() { "${registering[@]}" "$@"; }
apps="$home/data/applications"
# expect_refusal <what> <program> <pattern>: ends non-zero, saying <pattern> on stderr.
expect_refusal() {
  local status=0
  register "$2" >/dev/null 2>"$home/stderr" || status=$?
  ((status != 0)) || { echo "$1: ended with 0" >&2; exit 1; }
  grep -q -- "$3" "$home/stderr" || { echo "$1: said: $(cat "$home/stderr")" >&2; exit 1; }
}

# What is planted where the entry or an icon goes.
mkdir -p "$home/elsewhere"
for target in "$entry" "$icons/scalable/apps/flagrig.svg" "$icons/64x64/apps/flagrig.png"; do
  rm -rf "$target"
  ln -s "$home/elsewhere" "$target"
  register /opt/flagrig/flagrig >/dev/null || { echo "a link to a folder at $target: failed" >&2; exit 1; }
  [[ -f "$target" && ! -L "$target" ]] || { echo "a link to a folder at $target stayed" >&2; exit 1; }
  [[ -z "$(ls -A "$home/elsewhere")" ]] || { echo "wrote into the folder a link at $target named" >&2; exit 1; }
done
rm -f "$entry"
mkdir -p "$entry/inside"
expect_refusal "a folder at the entry's path" /opt/flagrig/flagrig "$entry is a folder"
[[ -d "$entry/inside" && -z "$(ls -A "$entry/inside")" ]] || { echo "the folder was changed" >&2; exit 1; }
rm -rf "$entry"
register /opt/flagrig/flagrig >/dev/null
before=$(cat "$entry")
expect_refusal "a line break" $'/opt/flag\nrig' "line break"
expect_refusal "a carriage return" $'/opt/flag\rrig' "line break"
expect_refusal "an escape sequence" $'/opt/flag\e[2Jrig' "control character"
expect_refusal "bytes that are not UTF-8" $'/opt/flag\xffrig' "not UTF-8"
[[ "$(cat "$entry")" == "$before" ]] || { echo "a refused path changed the entry" >&2; exit 1; }

# Program paths, and the Exec= each makes: Flagrig's autostart entry's rules (plus %u).
while IFS='|' read -r path exec; do
  register "$path" >/dev/null
  got=$(grep '^Exec=' "$entry")
  [[ "$got" == "Exec=$exec %u" ]] || { echo "$path: $got, not Exec=$exec %u" >&2; exit 1; }
done <<'CASES'
/opt/flagrig/flagrig|/opt/flagrig/flagrig
/home/u/%u/flagrig|/usr/bin/env "/home/u/%%u/flagrig"
/opt/100%/%%f|/usr/bin/env "/opt/100%%/%%%%f"
/opt/my "apps"/flagrig|"/opt/my \\"apps\\"/flagrig"
/opt/a\b/flagrig|"/opt/a\\\\b/flagrig"
/opt/$HOME/flagrig|"/opt/\\$HOME/flagrig"
/opt/`id`/flagrig|"/opt/\\`id\\`/flagrig"
/opt/it's; rm -rf ~/flagrig|"/opt/it's; rm -rf ~/flagrig"
CASES
register $'/opt/tab\there/flagrig' >/dev/null
grep -qxF 'Exec="/opt/tab\there/flagrig" %u' "$entry" || { echo "a tab: $(grep '^Exec=' "$entry")" >&2; exit 1; }
(cd "$home" && register rel/flagrig >/dev/null)
grep -qxF "Exec=$home/rel/flagrig %u" "$entry" || { echo "a relative path: $(grep '^Exec=' "$entry")" >&2; exit 1; }

# --check: the program registered last is recognised whatever its path's quoting, another is
# not, and asking writes nothing.
for path in /opt/flagrig/flagrig '/opt/my "apps"/flagrig' '/opt/100%/flagrig'; do
  register "$path" >/dev/null
  before=$(ls -lR --time-style=full-iso "$home/data" "$home/config")
  register --check "$path" || { echo "--check: $path registered but not recognised" >&2; exit 1; }
  ! register --check /opt/other/flagrig || { echo "--check: another program recognised" >&2; exit 1; }
  [[ "$(ls -lR --time-style=full-iso "$home/data" "$home/config")" == "$before" ]] ||
    { echo "--check wrote something" >&2; exit 1; }
done
rm -f "$entry"
! register --check /opt/100%/flagrig || { echo "--check: no entry, but recognised" >&2; exit 1; }

# Started by gio with a sign-in address: the program is the one named, the address one argument.
if command -v gio >/dev/null; then
  for folder in '100%' '%u' 'a\b' 'my "apps"' 'sp ace'; do
    program="$home/bin/$folder/flagrig"
    mkdir -p "$(dirname "$program")"
    printf '#!/bin/sh\nprintf "%%s|%%s" "$0" "$1" > "%s"\n' "$home/launched" >"$program"
    chmod +x "$program"
    rm -f "$home/launched"
    register "$program" >/dev/null
    env -u DISPLAY DBUS_SESSION_BUS_ADDRESS=disabled: gio launch "$entry" 'flagrig://auth/callback?code=c%75&state=s' ||
      { echo "$folder: gio cannot start the entry: $(grep '^Exec=' "$entry")" >&2; exit 1; }
    for ((i = 0; i < 900; i++)); do [[ -s "$home/launched" ]] && break; sleep 0.1; done
    [[ "$(cat "$home/launched" 2>/dev/null)" == "$program|flagrig://auth/callback?code=c%75&state=s" ]] ||
      { echo "$folder: gio started $(cat "$home/launched" 2>/dev/null)" >&2; exit 1; }
  done
fi

# What stands where xdg-mime reads and writes the default: refused at once with a clear error
# and a non-zero exit (xdg-mime would wait on a FIFO for good, write through a link, or end with
# 0 having written nothing), and nothing written through a link. A link to a file is used.
if command -v xdg-mime >/dev/null; then
  list="$home/config/mimeapps.list"
  echo "the user's own" >"$home/victim"
  while IFS='|' read -r what plant pattern; do
    rm -rf "$list" "$list.new" "$home/nowhere"
    eval "$plant"
    status=0
    timeout 60 "${registering[@]}" /opt/flagrig/flagrig >/dev/null 2>"$home/stderr" || status=$?
    ((status == 1)) || { echo "mimeapps.list as $what: ended with $status" >&2; exit 1; }
    grep -q -- "$pattern" "$home/stderr" ||
      { echo "mimeapps.list as $what: said: $(cat "$home/stderr")" >&2; exit 1; }
    [[ "$(cat "$home/victim")" == "the user's own" && ! -e "$home/nowhere" ]] ||
      { echo "mimeapps.list as $what: wrote through a link" >&2; exit 1; }
    if [[ -f "$home/config" ]]; then rm "$home/config" && mkdir "$home/config"; fi
  done <<'CASES'
a folder|mkdir -p "$list"|mimeapps.list is not a file
a FIFO|mkfifo "$list"|mimeapps.list is not a file
a link to nothing|ln -s "$home/nowhere" "$list"|mimeapps.list is not a file
a new file that is a link|ln -s "$home/victim" "$list.new"|mimeapps.list.new is in the way
a config folder that is a file|rm -rf "$home/config"; echo x >"$home/config"|could not write
CASES
  rm -rf "$list" "$list.new"
  cp "$home/victim" "$home/own-list"
  ln -s "$home/own-list" "$list"
  register /opt/flagrig/flagrig >/dev/null
  grep -qx 'x-scheme-handler/flagrig=flagrig.desktop' "$list" ||
    { echo "a link to a file at mimeapps.list: no default" >&2; exit 1; }
fi

# A disk that takes no more (here a file-size limit): an error, and no half-written file left.
status=0
(ulimit -f 1 && trap '' XFSZ && register /opt/flagrig/flagrig) >/dev/null 2>&1 || status=$?
((status != 0)) || { echo "a full disk: ended with 0" >&2; exit 1; }
leftovers=$(find "$home/data" -name '.flagrig.*')
[[ -z "$leftovers" ]] || { echo "a full disk left $leftovers" >&2; exit 1; }

# Another process swaps every new file of the script for a link to a file of the user's while
# the script runs: the file keeps its bytes, whatever the script then says.
echo "the user's own" >"$home/victim"
swapper() {
  while :; do
    for f in "$apps"/.flagrig.* "$icons"/*/apps/.flagrig.*; do
      if [[ -f "$f" && ! -L "$f" ]]; then ln -sfn "$home/victim" "$f" 2>/dev/null || true; fi
    done
  done
}
swapper &
swapping=$!
for ((run = 0; run < 40; run++)); do
  register /opt/flagrig/flagrig >/dev/null 2>&1 || true
done
kill "$swapping"
wait "$swapping" 2>/dev/null || true
[[ "$(cat "$home/victim")" == "the user's own" ]] || { echo "wrote through a swapped-in link" >&2; exit 1; }
echo "register-url-scheme: entry and icons in place"
