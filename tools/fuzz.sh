#!/usr/bin/env bash
# Runs one fuzz target on its seed corpus:
#   tools/fuzz.sh NAME [SECONDS [LIBFUZZER FLAGS...]]
# NAME is the target without "fuzz_" (e.g. image); SECONDS defaults to FUZZ_SECONDS, else 30.
# The target comes from the `fuzz` preset's build (optimised, for long runs), or from the build
# directory FUZZ_BUILD (the `asan` preset builds the targets too, unoptimised).
# Inputs the run finds go to a scratch directory and are dropped; an input that crashes the target
# (or leaks, or times out) is written into the seed corpus (fuzz/corpus/NAME/), where it belongs
# for good: commit it with the fix, and every later run replays it first.
set -euo pipefail
cd "$(dirname "$0")/.."
name=${1:?usage: tools/fuzz.sh NAME [SECONDS [LIBFUZZER FLAGS...]]}
seconds=${2:-${FUZZ_SECONDS:-30}}
target=${FUZZ_BUILD:-build/fuzz}/fuzz/fuzz_$name
corpus=$PWD/fuzz/corpus/$name  # absolute: a target may change its working directory
[ -x "$target" ] || { echo "$target is not built (cmake --preset fuzz && cmake --build --preset fuzz)"; exit 1; }
[ -d "$corpus" ] || { echo "no seed corpus $corpus"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
"$target" -max_total_time="$seconds" -seed=1 -timeout=10 -print_final_stats=1 -artifact_prefix="$corpus/" \
  "${@:3}" "$work" "$corpus" || status=$?
if [ "$status" -ne 0 ]; then
  echo "fuzz_$name failed; the input is in $corpus/ (keep it there with the fix)"
fi
exit "$status"
