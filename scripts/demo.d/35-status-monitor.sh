#!/usr/bin/env bash
# targets: tq482-printer-sim tq482 tq482alm tq482-simctl tq482asm
# The printer's status on the print queue: the backend's language monitor
# starts the status monitor tq482asm, which sets the queue's status. The
# demo uses the stand-in queue (TQ482_QUEUE=stand-in), whose status is
# written to <root>/run/queue-status.ini; on a real system it is the CUPS
# queue's printer-state-reasons. Paper out shows until the refill; a manual
# feed wait ends with `tq482asm continue`.
set -euo pipefail
out=${1:?usage: 35-status-monitor.sh OUTPUT_FOLDER}
build=${TQ482_BUILD_DIR:-build/release}
sim=$build/sim/printer/tq482-printer-sim
backend=$build/tools/backend/tq482
simctl=$build/tools/simctl/tq482-simctl
asm=$build/statusmon/tq482asm/tq482asm
for t in "$sim" "$backend" "$simctl" "$asm"; do [[ -x $t ]] || { echo "not built: $t" >&2; exit 1; }; done
stream=$out/print/sample.prn
[[ -s $stream ]] || { echo "the print step's stream is missing: $stream" >&2; exit 1; }

dir=$out/status-monitor
mkdir -p "$dir"
export TQ482_STATUS_MONITOR=$PWD/$asm TQ482_QUEUE=stand-in PRINTER=TQ482
dump=$TQ482_ROOT/run/queue-status.ini
reasons() { { tr -d '\r' <"$dump"; } 2>/dev/null | sed -n 's/^Reasons=//p'; }
message() { { tr -d '\r' <"$dump"; } 2>/dev/null | sed -n 's/^Message=//p'; }
wait_for() {  # reasons-value pid
  for _ in $(seq 3000); do [[ $(reasons) == "$1" ]] && return 0; kill -0 "$2" 2>/dev/null || break; sleep 0.02; done
  echo "the queue never showed $1 (it shows '$(reasons)')" >&2; exit 1
}

run_sim() {  # name script
  local sock=$dir/$1.sock
  rm -f "$sock"
  "$sim" --socket "$sock" --record "$dir/$1-received.prn" --transcript "$dir/$1-transcript.txt" --script "$2" \
    2>/dev/null &
  simpid=$!
  for _ in $(seq 500); do "$simctl" "$sock" status >/dev/null 2>&1 && return 0; sleep 0.02; done
  echo "the printer simulator did not start" >&2; exit 1
}
stop_sim() { kill "$simpid" 2>/dev/null || true; wait "$simpid" 2>/dev/null || true; }
trap stop_sim EXIT

# 1. Paper out.
run_sim paper-out "page-setup 1: 41000 until refill"
DEVICE_URI="tq482://sim$dir/paper-out.sock" "$backend" 11 demo sample.prn 1 "" "$stream" 2>"$dir/paper-out-backend.log" &
backendpid=$!
wait_for media-empty-error "$backendpid"
echo "Paper out: the queue shows '$(reasons)': $(message)"
"$simctl" "$dir/paper-out.sock" refill | sed 's/^/  refill: /'
wait "$backendpid"
stop_sim
wait_for none "$$"
echo "After the refill the job completed and the queue shows '$(reasons)'."

# 2. Manual feed: the user lets the printer go on.
run_sim manual-feed "page-setup 1: 30096 until continue"
DEVICE_URI="tq482://sim$dir/manual-feed.sock" "$backend" 12 demo sample.prn 1 "" "$stream" 2>"$dir/manual-feed-backend.log" &
backendpid=$!
wait_for media-needed-warning "$backendpid"
echo "Manual feed: the queue shows '$(reasons)': $(message)"
"$asm" continue TQ482 | sed 's/^/  /'
wait "$backendpid"
stop_sim
grep -qx continue "$dir/manual-feed-transcript.txt" || { echo "the continue record never reached the printer" >&2; exit 1; }
grep -q '^end of job' "$dir/manual-feed-transcript.txt" || { echo "the job did not complete" >&2; exit 1; }
wait_for none "$$"
echo "The printer took the continue record, the job completed, the queue shows '$(reasons)'."
