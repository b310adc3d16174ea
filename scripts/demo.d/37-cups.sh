#!/usr/bin/env bash
# targets: tq482-print tq482-filter tq482-ppds tq482 tq482alm tq482asm tq482-printer-sim tq482-simctl
# Prints the print step's sample as an application does: through a private
# print server (scripts/cups-private.sh) with our filter, backend and PPD.
# scripts/add-printer.sh finds the simulated printer (lpinfo -v) and the PPD
# (lpinfo -m) and creates the queue; lp sends the sample; the paper runs out
# at the first page and the queue shows it until the simulated user refills.
# The printer receives what tq482-print makes of the same file.
set -euo pipefail
out=${1:?usage: 37-cups.sh OUTPUT_FOLDER}
build=${TQ482_BUILD_DIR:-build/release}
build=$(cd "$build" && pwd)
sim=$build/sim/printer/tq482-printer-sim
simctl=$build/tools/simctl/tq482-simctl
print=$build/tools/print/tq482-print
for t in "$sim" "$simctl" "$print" "$build/tools/cups/tq482-filter" "$build/tools/backend/tq482" \
         "$build/statusmon/tq482asm/tq482asm" "$build/ppd/tq482a.ppd"; do
  [[ -e $t ]] || { echo "not built: $t" >&2; exit 1; }
done
if [[ ! -x /usr/sbin/cupsd ]] || ! command -v gs >/dev/null; then
  echo "skipped: the print server (cups-daemon) or Ghostscript is not installed"
  exit 0
fi
doc=$out/print/sample.ps
[[ -s $doc ]] || { echo "the print step's sample is missing: $doc" >&2; exit 1; }

dir=$out/cups
mkdir -p "$dir"
# The server's folder is short (its socket path must fit) and the filters,
# run as lp when this runs as root, reach it.
server=$(mktemp -d "${TMPDIR:-/tmp}/tq482-demo-cups.XXXXXX")
chmod 755 "$server"
# The filter's state folder belongs to the user it runs as.
filter_root=$server/filter-root
mkdir -p "$filter_root"
[[ $(id -u) == 0 ]] && chown lp:lp "$filter_root"
sock=$server/printer.sock

"$sim" --socket "$sock" --record "$dir/received.prn" --transcript "$dir/transcript.txt" \
  --script "page-setup 1: 41000 until refill" 2>/dev/null &
simpid=$!
cleanup() {
  scripts/cups-private.sh stop "$server/cupsd" || true
  cp "$server/cupsd/log/error_log" "$dir/cupsd-error_log" 2>/dev/null || true
  kill "$simpid" 2>/dev/null || true
  wait "$simpid" 2>/dev/null || true
  rm -rf "$server"
}
trap cleanup EXIT
for _ in $(seq 500); do "$simctl" "$sock" status >/dev/null 2>&1 && break; sleep 0.02; done

line=$(scripts/cups-private.sh start "$server/cupsd" \
  --program filter="$build/tools/cups/tq482-filter" --program backend="$build/tools/backend/tq482" \
  --model "$build/ppd/tq482a.ppd" --model "$build/ppd/tq482f.ppd" \
  --env TQ482_ROOT="$filter_root" --env TQ482_PRINT="$print" --env TQ482_DEVICE="sim:$sock" \
  --env TQ482_STATUS_MONITOR="$build/statusmon/tq482asm/tq482asm" --env TQ482_QUEUE=cups)
export "${line?}"
echo "A private print server runs (pid $(<"$server/cupsd/cupsd.pid"), $line)."
echo "The device it finds:"
lpinfo --include-schemes tq482 -v | sed 's/^/  /'
echo "scripts/add-printer.sh creates the queue:"
# (lpadmin warns that PPDs are deprecated in the print server's next versions.)
scripts/add-printer.sh --name TQ482 --model a 2> >(grep -v 'deprecated' >&2) | sed 's/^/  /'

state() {  # the queue's state, its message and its alerts on one line
  lpstat -l -p TQ482 | awk 'NR == 1 { sub(/\.? +enabled since.*/, ""); s = $0 }
    NR == 2 && !/Form mounted:/ { sub(/^[ \t]+/, ""); s = s " - " $0 }
    /^[ \t]+Alerts:/ { sub(/^[ \t]+/, ""); s = s " (" $0 ")" } END { print s }'
}
job=$(lp -d TQ482 -o media=A4 -o Resolution=600dpi -t sample "$doc" | sed -n 's/^request id is \(TQ482-[0-9]*\).*/\1/p')
echo "lp queued $job; the queue as it goes:"
last=""
for _ in $(seq 3000); do
  now=$(state)
  [[ $now != "$last" ]] && echo "  $now"
  last=$now
  [[ $now == *media-empty-error* ]] && break
  sleep 0.05
done
[[ $last == *media-empty-error* ]] || { echo "the queue never showed the paper out" >&2; exit 1; }
echo "Refilling the paper with tq482-simctl:"
"$simctl" "$sock" refill | sed 's/^/  /'
for _ in $(seq 3000); do
  now=$(state)
  [[ $now != "$last" ]] && echo "  $now"
  last=$now
  [[ -z $(lpstat -o TQ482) && $now == *"is idle"* && $now != *media-empty* ]] && break
  sleep 0.05
done
lpstat -W completed -o TQ482 | grep -q "^$job " || { echo "$job did not complete" >&2; exit 1; }
echo "  $job completed"

"$print" --paper a4 --resolution 600 -o "$dir/tq482-print.prn" "$doc" 2>/dev/null
cmp -s "$dir/received.prn" "$dir/tq482-print.prn" ||
  { echo "the printer received other bytes than tq482-print makes of the sample" >&2; exit 1; }
if grep -q '^error:' "$dir/transcript.txt"; then echo "the printer found errors in the stream" >&2; exit 1; fi
echo "The printer simulator received tq482-print's stream of the sample byte for byte:"
grep -E '^(job|page |end of job)' "$dir/transcript.txt" | sed 's/^/  /'
echo "Stream, transcript and the server's log are in $dir"
