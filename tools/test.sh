#!/usr/bin/env bash
# The full test run, in stages, each built and run on its own:
#   default  every test: unit tests, and integration tests against both programs;
#   asan     the unit tests of both generations, the integration tests of Modbus, the online
#            protocol, DNP3 and the configuration service against `rtu`, and each fuzz target for
#            FUZZ_SECONDS (10) on its seed corpus (the preset builds them with the rest);
#   tsan     every test, both programs in the integration tests;
#   at91     the board's cross build: the libraries' unit tests under qemu-arm, and both programs
#            under qemu-arm on the simulated board.
# Against a sanitizer build, any sanitizer report of a program of the build fails the test.
# Every stage runs even when an earlier one failed; the end shows a table of the stages with their
# results and times, and the run fails when any stage failed.
# Under CI (CI=true) a test that cannot run here fails instead of being skipped, and a run in
# which CTest still reports a skipped test fails.
set -uo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh || exit 1
# BUILD_JOBS: compile jobs and fuzz targets at a time (default: one per processor); TEST_JOBS:
# tests at a time (default: two per processor, see run_tests).
jobs=${BUILD_JOBS:-$(nproc)}
test_jobs=${TEST_JOBS:-$(($(nproc) * 2))}
in_ci() { [[ "${CI:-}" =~ ^([Tt][Rr][Uu][Ee]|1)$ ]]; }

started=$SECONDS
names=() results=() times=() cpus=()
failed=0

# The processor time of this shell's finished children so far, in seconds: what a stage's
# commands used, on every processor together.
ticks=$(getconf CLK_TCK)
cpu_seconds() {
  local stat fields
  stat=$(</proc/$$/stat)
  read -ra fields <<<"${stat##*) }"
  echo $(((fields[13] + fields[14]) / ticks))
}

# stage NAME COMMAND...: runs one stage and records its result and time; its status is the
# command's.
stage() {
  local name=$1 begin=$SECONDS cpu=$(cpu_seconds) result=passed status=0
  shift
  echo "=== $name (at $((SECONDS - started)) s)"
  "$@" || { status=$?; result=FAILED; failed=1; }
  names+=("$name") results+=("$result") times+=($((SECONDS - begin))) cpus+=($(($(cpu_seconds) - cpu)))
  echo "=== $name: $result in $((SECONDS - begin)) s, processor time $((cpus[-1])) s"
  return $status
}

# after BUILT NAME COMMAND...: a stage of a build, run when the build succeeded (BUILT=yes) and
# recorded as failed without running otherwise.
after() {
  local built=$1
  shift
  if [ "$built" = yes ]; then
    stage "$@"
  else
    names+=("$1") results+=("not run (build failed)") times+=(0) cpus+=(0)
    failed=1
  fi
}

build() {
  cmake --preset "$1" >/dev/null && cmake --build --preset "$1" -j "$jobs"
}

# Most of the integration tests' time is waiting on the controller's timers and on its peers, not
# on the processor: several tests per core.
run_tests() {
  local log status=0
  log=$(mktemp)
  ctest --preset "$@" -j "$test_jobs" 2>&1 | tee "$log" || status=1
  if in_ci && grep -q "(Skipped)" "$log"; then
    echo "tests were skipped under CI=true"
    status=1
  fi
  rm -f "$log"
  return $status
}

fuzz_all() {
  local logs name status=0
  logs=$(mktemp -d)
  local names=()
  for target in "$FUZZ_BUILD"/fuzz/fuzz_*; do
    [ -x "$target" ] && names+=("${target##*/fuzz_}")
  done
  echo "${#names[@]} targets, $FUZZ_SECONDS s each, $jobs at a time"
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
    status=1
  fi
  rm -rf "$logs"
  return $status
}

# The integration tests the asan stage runs against `rtu`.
asan_integration='^integration_test_(net_modbus|serial_modbus|modbus_codec_peer|module_jobs|net_tshark|online_.*|net_online|serial_online|dnp3_.*|net_dnp3|config_service)$'

export FUZZ_SECONDS=${FUZZ_SECONDS:-10} FUZZ_BUILD=build/asan
for preset in default asan tsan at91; do
  built=yes
  stage "$preset: build" build "$preset" || built=no
  case $preset in
    asan)
      after $built "asan: unit tests" run_tests asan -E '^(integration_|sim_harness$)'
      after $built "asan: integration tests" run_tests asan -R "$asan_integration"
      after $built "asan: fuzz" fuzz_all ;;
    *)
      after $built "$preset: tests" run_tests "$preset" ;;
  esac
done

echo
printf '%-28s %-24s %8s %14s\n' stage result seconds "processor s"
for i in "${!names[@]}"; do
  printf '%-28s %-24s %8d %14d\n' "${names[$i]}" "${results[$i]}" "${times[$i]}" "${cpus[$i]}"
done
printf '%-28s %-24s %8d %14d\n' total "$([ $failed -eq 0 ] && echo passed || echo FAILED)" $((SECONDS - started)) \
  "$(cpu_seconds)"
exit $failed
