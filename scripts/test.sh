#!/usr/bin/env bash
# The whole test suite: sanitizer build (ASan + UBSan, clang) with a short run of
# every fuzz target, then the release build. Ends with the test runner's summary.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test

fuzz_seconds=${TQ482_FUZZ_SECONDS:-10}
log=$(mktemp -d)
trap 'rm -rf "$log"' EXIT

cmake --preset asan >/dev/null
cmake --build --preset asan
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --preset asan 2>&1 | tee "$log/asan.txt"

# Each fuzz target briefly, starting from its committed seeds.
while IFS= read -r target; do
  name=$(basename "$target")
  work="build/asan/fuzz-corpus/$name"
  mkdir -p "$work" build/asan/fuzz-artifacts
  seeds=()
  [[ -d fuzz/corpus/$name ]] && seeds=("fuzz/corpus/$name")
  echo "fuzz: $name for ${fuzz_seconds}s"
  "$target" -max_total_time="$fuzz_seconds" -artifact_prefix="build/asan/fuzz-artifacts/$name-" \
    "$work" "${seeds[@]}" 2>"$log/$name.txt" \
    || { cat "$log/$name.txt"; echo "fuzz target $name failed"; exit 1; }
done < <(find build/asan -type f -perm -u+x -name 'fuzz_*' | sort)

cmake --preset release >/dev/null
cmake --build --preset release
ctest --preset release 2>&1 | tee "$log/release.txt"

echo
echo "asan:    $(grep -E 'tests passed' "$log/asan.txt")"
echo "release: $(grep -E 'tests passed' "$log/release.txt")"
