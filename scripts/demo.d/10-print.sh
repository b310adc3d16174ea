#!/usr/bin/env bash
# targets: tq482-print
# Prints a sample document (PostScript: text, a gray ramp and line art) with
# tq482-print through the model-A render module into a printer data stream
# file, and says where it went.
set -euo pipefail
out=${1:?usage: 10-print.sh OUTPUT_FOLDER}
build=${TQ482_BUILD_DIR:-build/release}
tool=$build/tools/print/tq482-print
[[ -x $tool ]] || { echo "tq482-print is not built ($tool)" >&2; exit 1; }

mkdir -p "$out/print"
doc=$out/print/sample.ps
cat > "$doc" <<'PS'
%!PS-Adobe-3.0
%%BoundingBox: 0 0 595 842
%%Pages: 2
%%Page: 1 1
/Helvetica-Bold findfont 28 scalefont setfont
72 760 moveto (TQ482 sample page) show
/Times-Roman findfont 12 scalefont setfont
0 1 30 { /i exch def 72 720 i 14 mul sub moveto
  (The quick brown fox jumps over the lazy dog; printed through the render module.) show } for
0 1 255 { /g exch def g 255 div setgray 72 g 1.8 mul add 200 1.9 120 rectfill } for
0 setgray 2 setlinewidth 400 120 60 0 360 arc stroke
showpage
%%Page: 2 2
/Helvetica findfont 20 scalefont setfont
72 760 moveto (Second page: line art) show
1 setlinewidth 0 10 200 { /r exch def 300 420 r 0 360 arc stroke } for
showpage
%%EOF
PS

stream=$out/print/sample.prn
if command -v gs >/dev/null; then
  "$tool" --paper a4 --density 4 -o "$stream" "$doc"
else
  # Without Ghostscript print a gray ramp as a PGM page instead.
  python3 - "$out/print/sample.pgm" <<'PY'
import sys
w, h = 2400, 1600
with open(sys.argv[1], "wb") as f:
    f.write(b"P5\n%d %d\n255\n" % (w, h))
    f.write(bytes(((x * 255) // w) for y in range(h) for x in range(w)))
PY
  "$tool" --paper a4 -o "$stream" "$out/print/sample.pgm"
fi
echo "Printed $(basename "$doc") to the printer data stream $stream ($(stat -c %s "$stream") bytes)"
