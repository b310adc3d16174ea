#!/usr/bin/env bash
# targets: sane-tq482 tq482-sim cobalt
# Scans through SANE: the real scanimage loads the tq482 backend from the
# build tree (a private SANE configuration naming only tq482) and drives the
# scanner simulator, as any Linux scanning application would.
set -euo pipefail
out=${1:?usage: 40-scanimage.sh OUTPUT_FOLDER}
build=${TQ482_BUILD_DIR:-build/release}
sim=$build/sim/scanner/tq482-sim
backend=$build/scanner/sane/libsane-tq482.so.1
for t in "$sim" "$backend"; do [[ -e $t ]] || { echo "not built: $t" >&2; exit 1; }; done
command -v scanimage >/dev/null || { echo "scanimage is missing (sane-utils)" >&2; exit 1; }

dir=$out/scanimage
mkdir -p "$dir/sane.d"
echo tq482 > "$dir/sane.d/dll.conf"
# The paper: a colour chart at 300 dpi, 4 x 3 inches.
python3 - "$dir/chart.ppm" <<'PY'
import sys
w, h = 1200, 900
rows = []
for y in range(h):
    row = bytearray()
    for x in range(w):
        if y < h // 2:
            row += bytes(((x * 255) // (w - 1), (y * 255) // (h // 2), 255 - (x * 255) // (w - 1)))
        else:
            v = 0 if (x // 60 + y // 60) % 2 else 255
            row += bytes((v, v // 2, 255 - v))
    rows.append(bytes(row))
with open(sys.argv[1], "wb") as f:
    f.write(b"P6\n%d %d\n255\n" % (w, h))
    f.write(b"".join(rows))
PY

sock=$(mktemp -d "${TMPDIR:-/tmp}/tq482-demo.XXXXXX")/scanner.sock
"$sim" --socket "$sock" --warm-up 200 --glass "$dir/chart.ppm" &
simpid=$!
trap 'kill $simpid 2>/dev/null; wait $simpid 2>/dev/null; rm -rf "$(dirname "$sock")"' EXIT
for _ in $(seq 50); do [[ -S $sock ]] && break; sleep 0.1; done

export TQ482_DEVICE=sim:$sock
export SANE_CONFIG_DIR=$dir/sane.d
export LD_LIBRARY_PATH=$(dirname "$backend")${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
scanimage -L
# 4 x 3 inches in colour at 150 dpi; the backend calibrates the sensor first.
scanimage -d tq482:sim --mode Color --resolution 150 -x 101.6 -y 76.2 --format=pnm -o "$dir/page.pnm"
echo "Scanned with scanimage into $dir/page.pnm ($(head -c 64 "$dir/page.pnm" | sed -n 3p | tr -d '\n') pixels)"
