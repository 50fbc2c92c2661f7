#!/usr/bin/env bash
# Sets up the machine, builds with the sanitizers and runs every test, then
# fuzzes every parser of outside input for a short while (scripts/fuzz.sh;
# ORVANA_FUZZ_SECONDS sets the seconds per target, 0 leaves the fuzzing out).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset asan
cmake --build --preset asan -j "$(nproc)"
ctest --preset asan "$@"
if [ "${ORVANA_FUZZ_SECONDS:-}" != "0" ]; then
  bash scripts/fuzz.sh
fi
