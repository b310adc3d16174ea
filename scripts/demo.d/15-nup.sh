#!/usr/bin/env bash
# targets: tq482-print tq482-stream
# Prints four pages on one sheet (4-up, solid borders) and then the same
# pages in reverse order with two collated copies (through the page spool),
# and looks inside both streams with tq482-stream, decoding the 4-up sheet
# to a PBM file.
set -euo pipefail
out=${1:?usage: 15-nup.sh OUTPUT_FOLDER}
build=${TQ482_BUILD_DIR:-build/release}
print=$build/tools/print/tq482-print
stream=$build/tools/stream/tq482-stream
for t in "$print" "$stream"; do [[ -x $t ]] || { echo "$t is not built" >&2; exit 1; }; done

mkdir -p "$out/nup"
pages=$out/nup/pages.pbm
# Four A4 pages at 600 dpi, each with black bars on its left half (page k
# has k bars), so the sheet shows which page landed where.
python3 - "$pages" <<'PY'
import sys
w, h = 4800, 6800
with open(sys.argv[1], "wb") as f:
    for k in range(1, 5):
        f.write(b"P4\n%d %d\n" % (w, h))
        row_white = bytes(w // 8)
        row_bar = b"\xff" * (w // 16) + bytes(w // 8 - w // 16)
        for y in range(h):
            band = y // 600
            f.write(row_bar if band % 2 == 1 and band // 2 < k else row_white)
PY

"$print" --paper a4 --nup 4 --nup-border solid -o "$out/nup/4up.prn" "$pages"
"$stream" dump "$out/nup/4up.prn" "$out/nup/4up"
echo "The 4-up sheet is $out/nup/4up/sheet-0001.pbm"

"$print" --paper a4 --reverse --copies 2 --collate -o "$out/nup/reverse.prn" "$pages"
"$stream" dump "$out/nup/reverse.prn"
