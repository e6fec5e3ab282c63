#!/usr/bin/env bash
# tools/register-url-scheme writes a desktop entry naming Flagrig's icon and installs the icon
# in the hicolor theme: the SVG and a PNG of each usual size, each the size it says.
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
echo "register-url-scheme: entry and icons in place"
