#!/usr/bin/env bash
# targets: tq482-sim cobalt-scan cobalt
# Starts the scanner simulator with a test chart on the glass and two pages in
# the document feeder, then scans through the scanner driver with cobalt-scan:
# the glass in grey and colour (calibrated first), and the feeder in line art.
set -euo pipefail
out=${1:?usage: 20-scan.sh OUTPUT_FOLDER}
build=${TQ482_BUILD_DIR:-build/release}
sim=$build/sim/scanner/tq482-sim
scan=$build/tools/cobalt-scan/cobalt-scan
for t in "$sim" "$scan"; do [[ -x $t ]] || { echo "not built: $t" >&2; exit 1; }; done

dir=$out/scan
mkdir -p "$dir"
# Paper for the simulator at 300 dpi: a grey ramp chart with a colour band on
# the glass, and two feeder pages with bars.
python3 - "$dir" <<'PY'
import sys, os
d = sys.argv[1]
w, h = 1275, 900
with open(os.path.join(d, "chart.ppm"), "wb") as f:
    f.write(b"P6\n%d %d\n255\n" % (w, h))
    rows = []
    for y in range(h):
        row = bytearray()
        for x in range(w):
            g = (x * 255) // (w - 1)
            if y < h // 3:
                row += bytes((g, g, g))
            elif y < 2 * h // 3:
                row += bytes((255 - g, g, (x * 7) % 256))
            else:
                v = 0 if (x // 40 + y // 40) % 2 else 255
                row += bytes((v, v, v))
        rows.append(bytes(row))
    f.write(b"".join(rows))
for n in (1, 2):
    with open(os.path.join(d, "feeder%d.pgm" % n), "wb") as f:
        f.write(b"P5\n%d %d\n255\n" % (w, 600))
        f.write(bytes(0 if (x // (20 * n)) % 2 else 255 for y in range(600) for x in range(w)))
PY

sock=$(mktemp -d "${TMPDIR:-/tmp}/tq482-demo.XXXXXX")/scanner.sock
"$sim" --socket "$sock" --warm-up 200 --glass "$dir/chart.ppm" \
  --feeder "$dir/feeder1.pgm" --feeder "$dir/feeder2.pgm" &
simpid=$!
trap 'kill $simpid 2>/dev/null; wait $simpid 2>/dev/null; rm -rf "$(dirname "$sock")"' EXIT
for _ in $(seq 50); do [[ -S $sock ]] && break; sleep 0.1; done

export TQ482_DEVICE=sim:$sock
export LD_LIBRARY_PATH=$build/scanner/api${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
"$scan" --mode gray --resolution 150 -o "$dir/glass-gray.pgm"
"$scan" --mode color --resolution 300 --area 0,0,1275,600 -o "$dir/glass-color.ppm"
"$scan" --source feeder --mode lineart --resolution 150 -o "$dir/feeder.pbm"
echo "Scanned into $dir:"
ls -l "$dir" | awk 'NR>1 && /glass-|feeder-/ {print "  " $NF " (" $5 " bytes)"}'
