#!/usr/bin/env bash
# The full test run. Builds the default, asan and tsan presets and runs their tests: under default
# and tsan every test, unit tests and integration tests against that build's controller (under
# tsan, any sanitizer report of its programs fails the test); under asan the unit tests.
# Cross-builds the at91 preset and runs its unit tests under qemu-arm. Then runs each fuzz target
# for FUZZ_SECONDS (10) on its seed corpus.
# Under CI (CI=true) a test that cannot run here fails instead of being skipped, and a run in
# which CTest still reports a skipped test fails.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh
jobs=$(nproc)
in_ci() { [[ "${CI:-}" =~ ^([Tt][Rr][Uu][Ee]|1)$ ]]; }

started=$SECONDS
stage() { echo "=== $1 (at $((SECONDS - started)) s)"; }

# Most of the test time is integration tests waiting on the controller's timers, not on the
# processor: two tests per core.
run_tests() {
  local log
  log=$(mktemp)
  ctest --preset "$@" -j $((jobs * 2)) | tee "$log"
  if in_ci && grep -q "(Skipped)" "$log"; then
    echo "tests were skipped under CI=true"
    exit 1
  fi
  rm -f "$log"
}

for preset in default asan tsan; do
  stage "$preset: build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  stage "$preset: tests"
  if [ "$preset" = asan ]; then
    run_tests asan -E '^(integration_|sim_harness$)'
  else
    run_tests "$preset"
  fi
done

# The board's cross build: both programs and the libraries' unit test programs, run under qemu-arm.
stage "at91: build"
cmake --preset at91 >/dev/null
cmake --build --preset at91 -j "$jobs"
stage "at91: tests"
run_tests at91

stage "fuzz: build"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"
export FUZZ_SECONDS=${FUZZ_SECONDS:-10}
stage "fuzz: $FUZZ_SECONDS s per target, $jobs at a time"
logs=$(mktemp -d)
names=()
for target in build/fuzz/fuzz/fuzz_*; do
  [ -x "$target" ] && names+=("${target##*/fuzz_}")
done
for name in "${names[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  (tools/fuzz.sh "$name" >"$logs/$name" 2>&1 || echo "fuzz_$name" >>"$logs/failed") &
done
wait
for name in "${names[@]}"; do
  echo "--- fuzz_$name"
  tail -n 12 "$logs/$name"
done
if [ -s "$logs/failed" ]; then
  echo "failed: $(cat "$logs/failed")"
  exit 1
fi
rm -rf "$logs"
stage "all tests passed"
