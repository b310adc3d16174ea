#!/usr/bin/env bash
# targets: tq482-sim tq482-simctl cobalt-scan cobalt
# Device faults from outside while scanning: the simulator writes every
# command to a transcript file; tq482-simctl holds back the image (a stall on
# the first image read) and cobalt-scan, interrupted like Ctrl-C, ends at once
# as cancelled; then the scanner is unplugged (a clear "not connected") and
# plugged in again, and the next scan works.
set -euo pipefail
out=${1:?usage: 22-scan-faults.sh OUTPUT_FOLDER}
build=${TQ482_BUILD_DIR:-build/release}
sim=$build/sim/scanner/tq482-sim
ctl=$build/tools/simctl/tq482-simctl
scan=$build/tools/cobalt-scan/cobalt-scan
for t in "$sim" "$ctl" "$scan"; do [[ -x $t ]] || { echo "not built: $t" >&2; exit 1; }; done

dir=$out/scan-faults
mkdir -p "$dir"
rm -f "$dir"/*.pgm "$dir"/transcript.txt
sock=$(mktemp -d "${TMPDIR:-/tmp}/tq482-demo.XXXXXX")/scanner.sock
"$sim" --socket "$sock" --warm-up 200 --transcript "$dir/transcript.txt" 2>/dev/null &
simpid=$!
trap 'kill $simpid 2>/dev/null; wait $simpid 2>/dev/null; rm -rf "$(dirname "$sock")"' EXIT
for _ in $(seq 50); do [[ -S $sock ]] && break; sleep 0.1; done

export TQ482_DEVICE=sim:$sock
export LD_LIBRARY_PATH=$build/scanner/api${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
args=(--no-calibrate --resolution 150 --area 0,0,1275,900)

echo "The device holds back the image; the scan is interrupted (SIGINT):"
"$ctl" "$sock" fault 0x28:0:1:stall | sed "s/^/  simulator: /"
"$scan" "${args[@]}" -o "$dir/cut.pgm" 2>"$dir/cut.log" &
scanpid=$!
for _ in $(seq 300); do grep -q '^28 00 00 00 0a 0d' "$dir/transcript.txt" 2>/dev/null && break; sleep 0.1; done
start=$(date +%s.%N)
kill -INT $scanpid
status=0
wait $scanpid || status=$?
printf '  cobalt-scan exit status %d after %.1f s: %s\n' "$status" "$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { print b - a }')" \
  "$(tr '\r' '\n' <"$dir/cut.log" | grep -v '^$' | tail -1)"

echo "Unplugged:"
"$ctl" "$sock" unplug >/dev/null
"$scan" "${args[@]}" -o "$dir/unplugged.pgm" 2>&1 | tail -1 | sed 's/^/  /' || true
"$ctl" "$sock" replug >/dev/null
echo "Plugged in again:"
"$scan" "${args[@]}" -o "$dir/after.pgm" 2>&1 | tr '\r' '\n' | tail -1 | sed 's/^/  /'
echo "The simulator's transcript (last commands) in $dir/transcript.txt:"
tail -4 "$dir/transcript.txt" | sed 's/^/  /'
