#!/usr/bin/env bash
# Sets up the machine, builds with the sanitizers and runs every test, then a
# short soak run of the station under the same sanitizers.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset asan
cmake --build --preset asan -j "$(nproc)"
ctest --preset asan "$@"
bash scripts/soak.sh --seconds "${ORVANA_SOAK_SECONDS:-60}"
