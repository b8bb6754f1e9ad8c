#!/usr/bin/env bash
# Builds the default and the sanitizer presets and runs every test of both, runs the kernel's
# tests under ThreadSanitizer, then runs each fuzz target for a bounded time on its seed corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh
jobs=$(nproc)

for preset in default asan; do
  echo "=== $preset: build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "=== $preset: tests"
  ctest --preset "$preset" -j "$jobs"
done

echo "=== tsan: kernel tests"
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs" --target lzs_tests oem_tests
build/tsan/tests/lzs_tests --gtest_brief=1
build/tsan/tests/oem_tests --gtest_brief=1

echo "=== fuzz"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"
fuzz_seconds=${FUZZ_SECONDS:-30}
for target in build/fuzz/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  work=$(mktemp -d)
  echo "--- $name for ${fuzz_seconds}s"
  # Absolute paths: a target may work in a directory of its own.
  "$target" -max_total_time="$fuzz_seconds" -seed=1 -timeout=10 -print_final_stats=1 "$work" "$PWD/fuzz/corpus/${name#fuzz_}" 2>&1 | tail -n 12
  rm -rf "$work"
done
echo "=== all tests passed"
