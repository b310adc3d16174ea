#!/usr/bin/env bash
# targets: tq482-print tq482-stream
# The render module's escapes: a page printed with printer commands passed
# through to the stream as they are (once, after the page starts), and with
# the copy count set by escape (the driver makes the copies, at most 99).
set -euo pipefail
out=${1:?usage: 17-escapes.sh OUTPUT_FOLDER}
build=${TQ482_BUILD_DIR:-build/release}
tool=$build/tools/print/tq482-print
stream=$build/tools/stream/tq482-stream
[[ -x $tool && -x $stream ]] || { echo "tq482-print or tq482-stream is not built" >&2; exit 1; }

mkdir -p "$out/escapes"
page=$out/escapes/page.pgm
python3 - "$page" <<'PY'
import sys
w, h = 1200, 800
with open(sys.argv[1], "wb") as f:
    f.write(b"P5\n%d %d\n255\n" % (w, h))
    f.write(bytes(((x * 255) // w) for y in range(h) for x in range(w)))
PY
printf '@PJL COMMENT passed through by the demo\r\n' > "$out/escapes/pjl.txt"
"$tool" --paper postcard --passthrough "$out/escapes/pjl.txt" -o "$out/escapes/passthrough.prn" "$page"
echo "Pass-through: the comment is in the stream $(grep -c -a 'passed through by the demo' "$out/escapes/passthrough.prn") time(s)"
"$tool" --paper postcard --escape-copies 150 -o "$out/escapes/copies.prn" "$page"
echo "Copy count 150 by escape: $("$stream" dump "$out/escapes/copies.prn" | grep -c '^sheet ') sheets in the stream"
