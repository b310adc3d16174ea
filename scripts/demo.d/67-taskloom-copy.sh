#!/usr/bin/env bash
# targets: tq482-sim taskloom-job cobalt tq482-print tq482adr tq482-stream tq482 tq482alm tq482-printer-sim tq482-simctl
# Taskloom's copy job without a window. Three feeder pages copied two to a
# sheet into a printer data stream: tq482-stream checks it and decodes the
# two sheets (pages 1 and 2 turned into the halves of the first, page 3 in
# the upper half of the second). Then two pages, two collated copies, sent
# as a raw job to a queue of a private print server that prints on the
# printer simulator: it receives sheets 1 2 1 2.
set -euo pipefail
out=${1:?usage: 67-taskloom-copy.sh OUTPUT_FOLDER}
build=${TQ482_BUILD_DIR:-build/release}
build=$(cd "$build" && pwd)
sim=$build/sim/scanner/tq482-sim
job=$build/tools/taskloom-job/taskloom-job
stream=$build/tools/stream/tq482-stream
psim=$build/sim/printer/tq482-printer-sim
simctl=$build/tools/simctl/tq482-simctl
for t in "$sim" "$job" "$stream" "$psim" "$simctl" "$build/tools/print/tq482-print" "$build/tools/backend/tq482"; do
  [[ -x $t ]] || { echo "not built: $t" >&2; exit 1; }
done

dir=$out/taskloom-copy
rm -rf "$dir"
mkdir -p "$dir"
# Three A4 pages at 300 dpi, a different pattern of black cells on each.
python3 - "$dir" <<'PY'
import sys
w, h = 2480, 3508
cells = {1: [(0, 0), (1, 1), (0, 2)], 2: [(1, 0), (0, 1), (1, 2)], 3: [(0, 0), (1, 0), (1, 2)]}
rb = (w + 7) // 8
for k, cs in cells.items():
    data = bytearray(rb * h)
    for cx, cy in cs:
        for y in range(cy * h // 3, (cy + 1) * h // 3):
            data[y * rb + cx * w // 16:y * rb + (cx + 1) * w // 16] = b"\xff" * (w // 16)
    open(f"{sys.argv[1]}/page{k}.pbm", "wb").write(b"P4 %d %d\n" % (w, h) + bytes(data))
PY
# The copies are line art (the copy block of the utility's settings file).
printf '[copy]\n1=0\n2=0\n[copy10]\nImageType=0\n[copy20]\nImageType=0\n' > "$dir/settings.ini"

tmp=$(mktemp -d "${TMPDIR:-/tmp}/tq482-demo.XXXXXX")
chmod 755 "$tmp"
simpid=""
psimpid=""
cleanup() {
  scripts/cups-private.sh stop "$tmp/cupsd" >/dev/null 2>&1 || true
  for p in $simpid $psimpid; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
  rm -rf "$tmp"
}
trap cleanup EXIT
start_scanner() {  # the scanner simulator with these feeder pages
  [[ -n $simpid ]] && { kill "$simpid"; wait "$simpid" 2>/dev/null || true; }
  local args=()
  for p in "$@"; do args+=(--feeder "$dir/$p.pbm"); done
  "$sim" --socket "$tmp/scanner.sock" --ideal-sensor --warm-up 0 "${args[@]}" 2>/dev/null &
  simpid=$!
  for _ in $(seq 100); do [[ -S $tmp/scanner.sock ]] && break; sleep 0.05; done
}
export TQ482_DEVICE=sim:$tmp/scanner.sock
export TQ482_PRINT_TOOL=$build/tools/print/tq482-print
export LD_LIBRARY_PATH=$build/scanner/api${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}

echo "Three pages in the feeder, two to a sheet, into a stream file:"
start_scanner page1 page2 page3
"$job" copy --layout 2 --settings "$dir/settings.ini" -o "$dir/two-up.prn" 2>&1 | grep -v '%' | sed 's/^/  /'
"$stream" dump "$dir/two-up.prn" "$dir/two-up" | sed 's/^/  /'
if command -v pnmtopng >/dev/null; then
  for s in "$dir"/two-up/sheet-*.pbm; do pnmscale -reduce 8 "$s" 2>/dev/null | pnmtopng > "${s%.pbm}.png"; done
  echo "  sheets reduced to PNG: $dir/two-up/sheet-000{1,2}.png"
fi

if [[ ! -x /usr/sbin/cupsd ]]; then
  echo "skipped the print queue: the print server (cups-daemon) is not installed"
  exit 0
fi
echo "Two pages, two collated copies, to the device's print queue:"
"$psim" --socket "$tmp/printer.sock" --record "$dir/received.prn" 2>/dev/null &
psimpid=$!
for _ in $(seq 500); do "$simctl" "$tmp/printer.sock" status >/dev/null 2>&1 && break; sleep 0.02; done
line=$(scripts/cups-private.sh start "$tmp/cupsd" --program backend="$build/tools/backend/tq482" \
  --queue "TQ482=tq482://sim$tmp/printer.sock")
export "${line?}"
start_scanner page1 page2
"$job" copy --layout 1 --copies 2 --collate --printer TQ482 --settings "$dir/settings.ini" 2>&1 | grep -v '%' |
  sed 's/^/  /'
for _ in $(seq 1200); do
  [[ -z $(lpstat -o TQ482 2>/dev/null) && -s $dir/received.prn ]] && break
  sleep 0.05
done
echo "  the printer simulator received:"
"$stream" dump "$dir/received.prn" "$dir/received" | sed 's/^/    /'
# Sheets 1 2 1 2: the third is the first again, the fourth the second.
cmp -s "$dir/received/sheet-0001.pbm" "$dir/received/sheet-0003.pbm" &&
  cmp -s "$dir/received/sheet-0002.pbm" "$dir/received/sheet-0004.pbm" &&
  ! cmp -s "$dir/received/sheet-0001.pbm" "$dir/received/sheet-0002.pbm" ||
  { echo "the printer did not receive sheets 1 2 1 2" >&2; exit 1; }
echo "  sheets 1 2 1 2, as collated copies print"
