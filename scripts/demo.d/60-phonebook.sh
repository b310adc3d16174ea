#!/usr/bin/env bash
# targets: tq482-sim taskloom-job cobalt
# The fax phone book: starts the scanner simulator with a phone book in its
# flash, downloads it with taskloom-job, shows it, exports it to an ".epf"
# file, adds nothing and uploads it again, then downloads it once more.
set -euo pipefail
out=${1:?usage: 60-phonebook.sh OUTPUT_FOLDER}
build=${TQ482_BUILD_DIR:-build/release}
sim=$build/sim/scanner/tq482-sim
job=$build/tools/taskloom-job/taskloom-job
for t in "$sim" "$job"; do [[ -x $t ]] || { echo "not built: $t" >&2; exit 1; }; done

dir=$out/phonebook
mkdir -p "$dir"
# A device image: two one-touch keys (the second dials group 2), three speed
# dials, group 2 with two members.
python3 - "$dir/device.bin" <<'PY'
import sys
img = bytearray(0x8000)
for a in (0, 0x2000, 0x4000):
    img[a:a + 4] = b"KBHP"
def rec(off, name, number, code):
    img[off:off + 63] = name.encode().ljust(20, b" ")[:20] + b"\0" + number.encode().ljust(40, b" ")[:40] + b"\0" + bytes([code])
for k in range(12):
    rec(4 + 63 * k, "", "", 255)
for k in range(100):
    rec(0x2004 + 63 * k, "", "", 255)
img[0x4004:0x4004 + 306] = b"\xff" * 306
def put(off, name, number, code):
    img[off:off + len(name) + 1] = name.encode() + b"\0"
    img[off + 21:off + 21 + len(number) + 1] = number.encode() + b"\0"
    img[off + 62] = code
put(4, "Office", "0123-4567", 100)
put(4 + 63, "", "", 113)
put(0x2004, "Alice", "555-0100", 0)
put(0x2004 + 63 * 7, "Bob", "555-0107", 7)
put(0x2004 + 63 * 42, "Carol", "555-0142", 42)
img[0x4004 + 51] = 0
img[0x4004 + 52] = 42
open(sys.argv[1], "wb").write(img)
PY

sock=$(mktemp -d "${TMPDIR:-/tmp}/tq482-demo.XXXXXX")/scanner.sock
"$sim" --socket "$sock" --phonebook "$dir/device.bin" &
simpid=$!
trap 'kill $simpid 2>/dev/null; wait $simpid 2>/dev/null; rm -rf "$(dirname "$sock")"' EXIT
for _ in $(seq 50); do [[ -S $sock ]] && break; sleep 0.1; done

export TQ482_DEVICE=sim:$sock
export LD_LIBRARY_PATH=$build/scanner/api${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
"$job" phonebook download show export "$dir/phonebook.epf"
"$job" phonebook upload
"$job" phonebook download export "$dir/again.epf"
cmp "$dir/phonebook.epf" "$dir/again.epf"
echo "phone book: $dir/phonebook.epf ($(stat -c %s "$dir/phonebook.epf") bytes), unchanged after upload and download"
