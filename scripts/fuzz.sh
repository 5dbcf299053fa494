#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (the libraries instrumented too) and gives each
# a run from its committed corpus: KREL_FUZZ_RUNS inputs each (30000 by default, the
# short run of the test command), or KREL_FUZZ_SECONDS seconds each when that is set.
# KREL_FUZZ_JOBS targets run at once (1 by default); KREL_FUZZ_TARGETS names a subset.
# Each target's last lines (executions, coverage) go to build/fuzz/fuzz_<name>.log.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${KREL_FUZZ_RUNS:-30000}
seconds=${KREL_FUZZ_SECONDS:-}
jobs=${KREL_FUZZ_JOBS:-1}
cmake --preset fuzz >/dev/null
targets=${KREL_FUZZ_TARGETS:-$(cd fuzz && ls *.cpp 2>/dev/null | grep -v '^StandaloneDriver.cpp$' | sed 's/\.cpp$//' || true)}
[ -n "$targets" ] || exit 0
# Targets of the framework and the game are there only when Qt is.
built=""
for t in $targets; do
  if cmake --build build/fuzz --target help | grep -q "^fuzz_$t:"; then
    built="$built $t"
  fi
done
cmake --build build/fuzz -j "$(nproc)" --target $(printf 'fuzz_%s ' $built)

run_one() {
  local t=$1 corpus=fuzz/corpus/$1 work limit
  work=$(mktemp -d)
  [ -d "$corpus" ] && cp -r "$corpus"/. "$work"/
  if [ -n "$seconds" ]; then limit="-max_total_time=$seconds"; else limit="-runs=$runs"; fi
  if ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0 \
       QT_QPA_PLATFORM=offscreen build/fuzz/fuzz/fuzz_$t $limit \
       -max_len=9000 -print_final_stats=1 -artifact_prefix=build/fuzz/fuzz_$t- "$work" \
       > build/fuzz/fuzz_$t.log 2>&1; then
    local execs cov
    execs=$(grep -m1 'stat::number_of_executed_units' build/fuzz/fuzz_$t.log | awk '{print $2}')
    cov=$(grep -E '^#[0-9]+.*(DONE|cov:)' build/fuzz/fuzz_$t.log | tail -1 | grep -o 'cov: [0-9]*' || true)
    echo "--- fuzz_$t: ${execs:-?} executions, ${cov:-cov: ?}"
    rm -rf "$work"
    return 0
  fi
  echo "--- fuzz_$t FAILED"
  tail -40 build/fuzz/fuzz_$t.log
  rm -rf "$work"
  return 1
}

status=0
pids=()
for t in $built; do
  run_one "$t" &
  pids+=($!)
  if [ "${#pids[@]}" -ge "$jobs" ]; then
    wait "${pids[0]}" || status=1
    pids=("${pids[@]:1}")
  fi
done
for p in "${pids[@]}"; do
  wait "$p" || status=1
done
exit $status
