#!/usr/bin/env bash
# targets: Taskloom tq482-sim tq482-simctl cobalt
# Taskloom, the desktop companion, on Qt's offscreen platform against the
# scanner simulator: it starts in the background and writes its settings, a
# second start hands over and exits, the device's buttons ask for the
# application list (shown on the simulated panel) and scan to its first
# entry (the folder destination), and `Taskloom 0` ends it. The desktop's
# opener is replaced by one that only says what it would open.
set -euo pipefail
out=${1:?usage: 70-taskloom.sh OUTPUT_FOLDER}
build=${TQ482_BUILD_DIR:-build/release}
app=$build/app/taskloom/Taskloom
sim=$build/sim/scanner/tq482-sim
ctl=$build/tools/simctl/tq482-simctl
for t in "$app" "$sim" "$ctl"; do [[ -x $t ]] || { echo "not built: $t" >&2; exit 1; }; done

dir=$out/taskloom
rm -rf "$dir"
mkdir -p "$dir/root" "$dir/runtime" "$dir/bin"
chmod 700 "$dir/root" "$dir/runtime"
printf '#!/bin/sh\necho "desktop opener: $*"\n' > "$dir/bin/xdg-open"
chmod +x "$dir/bin/xdg-open"
export PATH=$dir/bin:$PATH
export TQ482_ROOT=$dir/root XDG_RUNTIME_DIR=$dir/runtime XDG_PICTURES_DIR=$dir/Pictures QT_QPA_PLATFORM=offscreen
sock=$(mktemp -d "${TMPDIR:-/tmp}/tq482-demo.XXXXXX")/scanner.sock
"$sim" --socket "$sock" --ideal-sensor &
simpid=$!
trap 'kill $simpid 2>/dev/null; wait $simpid 2>/dev/null; rm -rf "$(dirname "$sock")"' EXIT
for _ in $(seq 50); do [[ -S $sock ]] && break; sleep 0.1; done
export TQ482_DEVICE=sim:$sock

"$app" 2> "$dir/taskloom.log" &
apppid=$!
for _ in $(seq 100); do [[ -S $TQ482_ROOT/run/Taskloom.sock ]] && break; sleep 0.1; done
"$app" && echo "second start handed over (exit $?); running instance: pid $apppid"
"$ctl" "$sock" press checksum
"$ctl" "$sock" press applist
for _ in $(seq 100); do "$ctl" "$sock" panel | grep -q "block [1-9]" && break; sleep 0.1; done
"$ctl" "$sock" panel | grep "application list"
echo "settings file: $(ls "$TQ482_ROOT"/user/*.ini)"
grep '^FName=' "$TQ482_ROOT"/user/*.ini
"$ctl" "$sock" press scan:0
for _ in $(seq 300); do compgen -G "$XDG_PICTURES_DIR/Taskloom/*.pdf" > /dev/null && break; sleep 0.1; done
sleep 1  # the hand-off follows the file
echo "scanned by the device's button: $(ls "$XDG_PICTURES_DIR"/Taskloom/)"
"$app" 0
wait $apppid && echo "Taskloom 0 ended the running instance"
