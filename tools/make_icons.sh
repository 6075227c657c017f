#!/usr/bin/env bash
# Renders the packaging icons in config/icons/ from logo.svg. Run by hand after the logo
# changes; the outputs are committed so that a build needs neither tool.
set -euo pipefail
icons=$(cd "$(dirname "${BASH_SOURCE[0]}")/../config/icons" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

render() { rsvg-convert -w "$1" -h "$1" "$icons/logo.svg" -o "$2"; }

render 32 "$icons/32x32.png"
render 128 "$icons/128x128.png"
render 256 "$icons/128x128@2x.png"

for size in 16 24 32 48 64 128 256; do render "$size" "$work/$size.png"; done
convert "$work"/{16,24,32,48,64,128,256}.png "$icons/icon.ico"

for size in 512 1024; do render "$size" "$work/$size.png"; done
# An icns file is a list of (type, length, PNG) records behind an "icns" header.
python3 - "$work" "$icons/icon.icns" <<'PY'
import struct, sys
work, out = sys.argv[1], sys.argv[2]
records = b""
for kind, size in [("icp4", 16), ("icp5", 32), ("icp6", 64), ("ic07", 128),
                   ("ic08", 256), ("ic09", 512), ("ic10", 1024)]:
    data = open(f"{work}/{size}.png", "rb").read()
    records += kind.encode() + struct.pack(">I", 8 + len(data)) + data
open(out, "wb").write(b"icns" + struct.pack(">I", 8 + len(records)) + records)
PY
