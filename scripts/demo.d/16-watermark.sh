#!/usr/bin/env bash
# targets: tq482-print tq482-stream tq482-watermarks tq482asm
# Adds a text watermark to the driver's watermark list with tq482-watermarks,
# prints a letter page with it through the render module (the status monitor
# draws the text), and decodes the printed sheet to a bitmap to look at.
set -euo pipefail
out=${1:?usage: 16-watermark.sh OUTPUT_FOLDER}
build=${TQ482_BUILD_DIR:-build/release}
wm=$build/tools/watermarks/tq482-watermarks
print=$build/tools/print/tq482-print
stream=$build/tools/stream/tq482-stream
for t in "$wm" "$print" "$stream"; do [[ -x $t ]] || { echo "not built: $t" >&2; exit 1; }; done

mkdir -p "$out/watermark"
"$wm" remove CONFIDENTIAL >/dev/null 2>&1 || true
"$wm" add-text CONFIDENTIAL "CONFIDENTIAL" --size 48 --angle 30 --density 40 --bold
"$wm" list

# A letter page with a heading bar at the top (a plain bitmap, no Ghostscript needed).
page=$out/watermark/page.pbm
python3 - "$page" <<'PY'
import sys
w, h = 4800, 6200  # letter at 600 dpi, within the printable area
white = bytes(w // 8)
bar = bytes(37) + b"\xff" * 526 + bytes(37)  # a black bar standing for a heading
with open(sys.argv[1], "wb") as f:
    f.write(b"P4\n%d %d\n" % (w, h))
    f.write(b"".join(bar if 300 <= y < 420 else white for y in range(h)))
PY
prn=$out/watermark/page.prn
"$print" --paper letter --watermark CONFIDENTIAL -o "$prn" "$page"
"$stream" dump "$prn" "$out/watermark"
echo "Printed a page with the CONFIDENTIAL watermark: $prn; the printed sheet is $out/watermark/sheet-0001.pbm"
