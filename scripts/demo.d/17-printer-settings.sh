#!/usr/bin/env bash
# targets: tq482-printer-settings tq482-print tq482-stream tq482aui tq482fui tq482propsheet tq482preview
# The printer's settings pages: what each model offers, settings entered as
# on the pages (500 % typed becomes 400; 4 pages per sheet fix the scale at
# 100), the pages' preview and a screenshot of the Layout page, then a page
# printed with the stored settings.
set -euo pipefail
out=${1:?usage: 17-printer-settings.sh OUTPUT_FOLDER}
build=${TQ482_BUILD_DIR:-build/release}
tool=$build/tools/printer-settings/tq482-printer-settings
print=$build/tools/print/tq482-print
stream=$build/tools/stream/tq482-stream
for t in "$tool" "$print" "$stream"; do [[ -x $t ]] || { echo "not built: $t" >&2; exit 1; }; done

dir=$out/printer-settings
mkdir -p "$dir"
echo "== model A"; "$tool" --model a --capabilities
echo "== model F"; "$tool" --model f --capabilities

rec=$dir/settings.rec
rm -f "$rec"
"$tool" --save "$rec" --set ScaleRatio=500 --show | grep ScaleRatio
"$tool" --save "$rec" --set NUP=4 --set NUPBorder=1 --set Density=6 --show | grep -E "^(NUP|ScaleRatio|Density)="
"$tool" --save "$rec" --render-preview 135x146 -o "$dir/preview-4up.png"
"$tool" --save "$rec" --screenshot layout "$dir/layout-page.png"
echo "preview: $dir/preview-4up.png, page: $dir/layout-page.png"

# Four pages printed with the stored record: one sheet.
python3 - "$dir/pages.pbm" <<'PY'
import sys
w, h = 4800, 6400
with open(sys.argv[1], "wb") as f:
    for n in range(4):
        f.write(b"P4\n%d %d\n" % (w, h))
        bar = bytes(50 * n + 10) + b"\xff" * 200 + bytes(w // 8 - 50 * n - 210)
        f.write(b"".join(bar if 500 <= y < 900 else bytes(w // 8) for y in range(h)))
PY
"$print" --settings "$rec" -o "$dir/pages.prn" "$dir/pages.pbm"
"$stream" dump "$dir/pages.prn"
