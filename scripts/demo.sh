#!/usr/bin/env bash
# The main job: build the suite and run it against the simulated device in a
# private state folder.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh build
cmake --preset release >/dev/null
# Only what the demo runs: each step names its programs on a "# targets:" line.
targets=$(sed -n 's/^# targets: //p' scripts/demo.d/*.sh | tr ' ' '\n' | sort -u)
# shellcheck disable=SC2086
cmake --build --preset release --target $targets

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
