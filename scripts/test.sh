#!/usr/bin/env bash
# Builds and runs the whole test suite in the default and the asan presets, the threaded
# programs under ThreadSanitizer, and a short run of every fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

jobs=$(nproc)
status=0
for preset in default asan; do
  echo "=== $preset ==="
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j "$jobs"
  if ! ctest --preset "$preset" -j "$jobs"; then
    status=1
  fi
done
# ThreadSanitizer over the programs whose tests run threads: the socket and its peers,
# the platform layer (hall channel, timers, the wait), the framework (communication
# thread, frame, hall link, connection, fault suite) and the test hall.
echo "=== tsan ==="
tsan_programs="krel_platform_core_tests krel_base_tests krel_platform_qt_tests krel_framework_tests krel_peer_hall_tests"
cmake --preset tsan
cmake --build --preset tsan -j "$jobs" --target $tsan_programs krel_gameserver krel_test_hall krel_hall_probe
if ! ctest --preset tsan -j "$jobs" -L "$(echo $tsan_programs | tr ' ' '|')"; then
  status=1
fi
echo "=== libFuzzer ==="
if ! KREL_FUZZ_JOBS=${KREL_FUZZ_JOBS:-$(((jobs + 1) / 2))} bash scripts/fuzz.sh; then
  status=1
fi
exit $status
