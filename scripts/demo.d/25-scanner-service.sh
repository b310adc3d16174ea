#!/usr/bin/env bash
# targets: tq482-sim cobalt-service tq482-simctl cobalt
# The scanner's service functions through the driver with cobalt-service,
# against a simulator that keeps its NVRAM, flash and panel in a state file:
# panel text, NVRAM, the flash directory and the phone book area, a firmware
# download, and a panel button press as the button channel sees it. The
# simulator is then restarted on the same state file to show what it kept.
set -euo pipefail
out=${1:?usage: 25-scanner-service.sh OUTPUT_FOLDER}
build=${TQ482_BUILD_DIR:-build/release}
sim=$build/sim/scanner/tq482-sim
svc=$build/tools/cobalt-service/cobalt-service
ctl=$build/tools/simctl/tq482-simctl
for t in "$sim" "$svc" "$ctl"; do [[ -x $t ]] || { echo "not built: $t" >&2; exit 1; }; done

dir=$out/service
mkdir -p "$dir"
sock=$(mktemp -d "${TMPDIR:-/tmp}/tq482-demo.XXXXXX")/scanner.sock
simpid=
start_sim() {
  "$sim" --socket "$sock" --state "$dir/device.state" 2>>"$dir/sim.log" &
  simpid=$!
  for _ in $(seq 50); do "$ctl" "$sock" status >/dev/null 2>&1 && break; sleep 0.1; done
}
stop_sim() { kill "$simpid" 2>/dev/null; wait "$simpid" 2>/dev/null || true; }
trap 'stop_sim; rm -rf "$(dirname "$sock")"' EXIT
export TQ482_DEVICE=sim:$sock
export LD_LIBRARY_PATH=$build/scanner/api${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}

start_sim
"$svc" info
"$svc" lcd-set "SCAN TO FOLDER"
echo "panel text now: $("$svc" lcd-get)"
if ! "$svc" lcd-set "$(printf 'x%.0s' $(seq 81))"; then echo "(81 bytes refused, nothing sent)"; fi
"$svc" nvram-read 0x2e 8
"$svc" nvram-test
"$svc" flash-dir
"$svc" flash-read 1 32768 -o "$dir/phonebook.bin"
# A firmware image names the product; its version text lies 16 bytes later.
python3 - "$dir/firmware-1.10.bin" <<'PY'
import sys
img = bytearray(b"\x11" * 8192)
img[64:73] = b"TQ482 MFP"
img[80:84] = b"1.10"
open(sys.argv[1], "wb").write(img)
PY
"$svc" firmware-download "$dir/firmware-1.10.bin"
"$svc" firmware-download "$dir/firmware-1.10.bin"
"$ctl" "$sock" press scan:2
echo "button report: $("$ctl" "$sock" report)"
stop_sim

echo "-- simulator restarted on $dir/device.state"
start_sim
echo "panel text kept: $("$svc" lcd-get)"
"$ctl" "$sock" firmware
