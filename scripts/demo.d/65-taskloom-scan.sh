#!/usr/bin/env bash
# targets: tq482-sim taskloom-job cobalt
# Taskloom's scan job without a window: a page on the simulated flatbed is
# scanned to a PDF, three feeder pages to one PDF, and a line-art page to a
# group 4 TIFF; pdfinfo and tiffinfo describe what was written.
set -euo pipefail
out=${1:?usage: 65-taskloom-scan.sh OUTPUT_FOLDER}
build=${TQ482_BUILD_DIR:-build/release}
sim=$build/sim/scanner/tq482-sim
job=$build/tools/taskloom-job/taskloom-job
for t in "$sim" "$job"; do [[ -x $t ]] || { echo "not built: $t" >&2; exit 1; }; done

dir=$out/taskloom-scan
mkdir -p "$dir/flatbed" "$dir/feeder" "$dir/tiff"
# A 300-dpi page: shading with dark blocks.
python3 - "$dir/page.pgm" <<'PY'
import sys
w, h = 2550, 900
rows = bytearray()
for y in range(h):
    for x in range(w):
        block = (x // 40) % 3 == 1 and (y // 30) % 4 == 2
        rows.append(20 if block else 60 + (x * 7 + y * 3) % 1000 * 190 // 1000)
open(sys.argv[1], "wb").write(b"P5 %d %d 255\n" % (w, h) + bytes(rows))
PY

sock=$(mktemp -d "${TMPDIR:-/tmp}/tq482-demo.XXXXXX")/scanner.sock
"$sim" --socket "$sock" --ideal-sensor --glass "$dir/page.pgm" \
  --feeder "$dir/page.pgm" --feeder "$dir/page.pgm" --feeder "$dir/page.pgm" &
simpid=$!
trap 'kill $simpid 2>/dev/null; wait $simpid 2>/dev/null; rm -rf "$(dirname "$sock")"' EXIT
for _ in $(seq 50); do [[ -S $sock ]] && break; sleep 0.1; done

export TQ482_DEVICE=sim:$sock
export LD_LIBRARY_PATH=$build/scanner/api${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
# The feeder holds paper: its three pages go into one PDF.
pdf=$("$job" scan --to pdf --mode gray --resolution 150 --size 4 -o "$dir/feeder")
pdfinfo "$pdf" | grep -E '^(Pages|Page size):'
# Now the flatbed: one page.
pdf=$("$job" scan --to pdf --mode gray --resolution 300 --size 4 -o "$dir/flatbed")
pdfinfo "$pdf" | grep -E '^(Pages|Page size):'
tif=$("$job" scan --to tiff --mode lineart --resolution 300 --size 4 -o "$dir/tiff")
tiffinfo "$tif" | grep -E 'Compression Scheme|Image Width'
echo "scans: $dir"
