#!/usr/bin/env bash
# The main job: build the suite and run it against the simulated device in a
# private state folder.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh build
cmake --preset release >/dev/null
# Only what the demo runs (the test suite's extra packages are not needed).
cmake --build --preset release --target tq482-print tq482-sim cobalt-scan tq482-jbig tq482-stream tq482 tq482alm tq482-printer-sim tq482-simctl cobalt-service sane-tq482 tq482-watermarks tq482asm

out=${TQ482_DEMO_DIR:-$PWD/build/demo}
rm -rf "$out"; mkdir -p "$out"
export TQ482_ROOT="$out/root"
echo "Demo output folder: $out"
for step in scripts/demo.d/*.sh; do
  [[ -e $step ]] || continue
  echo "== $(basename "$step" .sh)"
  bash "$step" "$out"
done
echo "Demo finished; results are in $out"
