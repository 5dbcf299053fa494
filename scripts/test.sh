#!/usr/bin/env bash
# Builds and runs the whole test suite in the default and the asan presets.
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
echo "=== libFuzzer ==="
if ! bash scripts/fuzz.sh; then
  status=1
fi
exit $status
