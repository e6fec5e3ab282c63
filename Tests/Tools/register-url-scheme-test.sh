#!/usr/bin/env bash
# tools/register-url-scheme writes a desktop entry naming Flagrig's icon and installs the icon
# in the hicolor theme: the SVG and a PNG of each usual size, each the size it says. Run again it
# does the same; a symlink planted at the icon's path is replaced, not written through; a
# relative XDG_DATA_HOME is ignored rather than taken from the current folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
HOME="$home" XDG_DATA_HOME="$home/data" \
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
HOME="$home" XDG_DATA_HOME="$home/data" \
  "$root/tools/register-url-scheme" /opt/flagrig/flagrig >/dev/null
[ "$(cat "$home/victim")" = "not an icon" ] || { echo "wrote through a symlink" >&2; exit 1; }
[ ! -L "$icons/scalable/apps/flagrig.svg" ] && [ ! -L "$icons/48x48/apps/flagrig.png" ] ||
  { echo "the planted symlink stayed" >&2; exit 1; }
cmp -s "$root/Sources/Flagrig/Resources/flagrig.svg" "$icons/scalable/apps/flagrig.svg" ||
  { echo "no scalable icon after the second run" >&2; exit 1; }
[ "$(grep -c '^Icon=' "$entry")" = 1 ] || { echo "the second run changed the entry" >&2; exit 1; }

# A relative XDG_DATA_HOME: below HOME, nothing in the current folder.
mkdir -p "$home/cwd" "$home/other"
(cd "$home/cwd" && HOME="$home/other" XDG_DATA_HOME="rel" \
  "$root/tools/register-url-scheme" /opt/flagrig/flagrig >/dev/null)
[ -z "$(ls -A "$home/cwd")" ] || { echo "wrote into the current folder" >&2; exit 1; }
grep -qx 'Icon=flagrig' "$home/other/.local/share/applications/flagrig.desktop" ||
  { echo "no entry below HOME with a relative XDG_DATA_HOME" >&2; exit 1; }
echo "register-url-scheme: entry and icons in place"
