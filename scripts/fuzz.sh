#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and gives each a short run from its corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${KREL_FUZZ_RUNS:-30000}
cmake --preset fuzz >/dev/null
targets=$(cd fuzz && ls *.cpp 2>/dev/null | grep -v '^StandaloneDriver.cpp$' | sed 's/\.cpp$//' || true)
[ -n "$targets" ] || exit 0
cmake --build build/fuzz -j "$(nproc)" --target $(printf 'fuzz_%s ' $targets)
status=0
for t in $targets; do
  corpus=fuzz/corpus/$t
  work=$(mktemp -d)
  [ -d "$corpus" ] && cp -r "$corpus"/. "$work"/
  echo "--- fuzz_$t ($runs runs)"
  if ! ASAN_OPTIONS=detect_leaks=1 build/fuzz/fuzz/fuzz_$t -runs="$runs" -max_len=9000 \
       -artifact_prefix=build/fuzz/ "$work" > build/fuzz/fuzz_$t.log 2>&1; then
    tail -40 build/fuzz/fuzz_$t.log
    status=1
  fi
  rm -rf "$work"
done
exit $status
