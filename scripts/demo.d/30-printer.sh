#!/usr/bin/env bash
# targets: tq482-printer-sim tq482 tq482alm tq482-simctl
# Prints the sample stream of the print step through the tq482 backend (the
# language monitor on the printer port) to the printer simulator, then a
# second time with the paper running out at the first page: the backend
# waits until the simulated user refills the paper with tq482-simctl.
set -euo pipefail
out=${1:?usage: 30-printer.sh OUTPUT_FOLDER}
build=${TQ482_BUILD_DIR:-build/release}
sim=$build/sim/printer/tq482-printer-sim
backend=$build/tools/backend/tq482
simctl=$build/tools/simctl/tq482-simctl
for t in "$sim" "$backend" "$simctl"; do [[ -x $t ]] || { echo "not built: $t" >&2; exit 1; }; done
stream=$out/print/sample.prn
[[ -s $stream ]] || { echo "the print step's stream is missing: $stream" >&2; exit 1; }

dir=$out/printer
mkdir -p "$dir"
export TQ482_STATUS_MONITOR=${TQ482_STATUS_MONITOR-}  # no status monitor window in the demo

run_sim() {  # name [script]
  local sock=$dir/$1.sock
  rm -f "$sock"
  "$sim" --socket "$sock" --record "$dir/$1-received.prn" --transcript "$dir/$1-transcript.txt" \
    ${2:+--script "$2"} 2>/dev/null &
  simpid=$!
  for _ in $(seq 500); do "$simctl" "$sock" status >/dev/null 2>&1 && return 0; sleep 0.02; done
  echo "the printer simulator did not start" >&2; exit 1
}
stop_sim() { kill "$simpid" 2>/dev/null || true; wait "$simpid" 2>/dev/null || true; }
trap stop_sim EXIT

# 1. A plain job.
run_sim plain
DEVICE_URI="tq482://sim$dir/plain.sock" "$backend" 1 demo sample.prn 1 "" "$stream" 2>"$dir/plain-backend.log"
stop_sim
cmp -s "$stream" "$dir/plain-received.prn" || { echo "the printer received other bytes than were sent" >&2; exit 1; }
if grep -q '^error:' "$dir/plain-transcript.txt"; then echo "the printer found errors in the stream" >&2; exit 1; fi
echo "The printer simulator received the sample byte for byte ($(stat -c %s "$stream") bytes):"
grep -E '^(job|page|end of job)' "$dir/plain-transcript.txt" | sed 's/^/  /'

# 2. Paper out at the first page: the backend waits until the paper is refilled.
run_sim paper-out "page-setup 1: 41000 until refill"
DEVICE_URI="tq482://sim$dir/paper-out.sock" "$backend" 2 demo sample.prn 1 "" "$stream" 2>"$dir/paper-out-backend.log" &
backendpid=$!
for _ in $(seq 1500); do grep -q 'status CODE=41000' "$dir/paper-out-transcript.txt" 2>/dev/null && break; sleep 0.02; done
echo "Paper out at the first page: the backend waits; refilling with tq482-simctl:"
"$simctl" "$dir/paper-out.sock" refill | sed 's/^/  /'
wait "$backendpid"
stop_sim
cmp -s "$stream" "$dir/paper-out-received.prn" || { echo "the job after the refill differs" >&2; exit 1; }
echo "The job completed after the refill; what the backend told the print system:"
grep -E '^(STATE|INFO):' "$dir/paper-out-backend.log" | sed 's/^/  /'
echo "Transcripts and logs are in $dir"
