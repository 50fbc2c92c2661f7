#!/usr/bin/env bash
# Sets up the machine, builds with the sanitizers, checks the sources with
# clang-tidy (scripts/check-style.sh: cheap, and a finding shows before the
# long tests), runs every test class, builds the Windows-only units with
# mingw-w64 and runs their tests under Wine (preset mingw-wine), a short soak
# run of the station under the sanitizers, the kill loop (the station killed
# at random while the service fails, scripts/killloop.sh), and fuzzes every
# parser of outside input for a short while (scripts/fuzz.sh). ccache
# (scripts/setup.sh installs it) and clang-tidy's cache keep a later run to
# what changed.
set -euo pipefail
cd "$(dirname "$0")/.."

# The layout check (clang-format); 0 skips it.
ORVANA_CHECK_FORMAT=${ORVANA_CHECK_FORMAT:-1}
# clang-tidy over the sources of the sanitizer build; 0 skips it.
ORVANA_CHECK_TIDY=${ORVANA_CHECK_TIDY:-1}
# Seconds of the soak run; 0 skips it.
ORVANA_SOAK_SECONDS=${ORVANA_SOAK_SECONDS:-60}
# Seconds of faults in the kill loop (scripts/killloop.sh); 0 skips it.
ORVANA_KILLLOOP_SECONDS=${ORVANA_KILLLOOP_SECONDS:-60}
# The Windows units under Wine (a few minutes, the first time with the Wine
# prefix); 0 skips them.
ORVANA_CHECK_WINDOWS=${ORVANA_CHECK_WINDOWS:-1}
# Seconds of fuzzing per target (scripts/fuzz.sh's default when empty); 0 skips it.
ORVANA_FUZZ_SECONDS=${ORVANA_FUZZ_SECONDS:-}

bash scripts/setup.sh
if [ "$ORVANA_CHECK_FORMAT" = 1 ]; then
  bash scripts/check-style.sh --format-only
fi
cmake --preset asan
cmake --build --preset asan -j "$(nproc)"
# A later check does not hide an earlier failure: all run, and any fails the whole.
status=0
if [ "$ORVANA_CHECK_TIDY" = 1 ]; then
  bash scripts/check-style.sh --tidy-only build/asan || status=1
fi
ctest --preset asan "$@" || status=$?
if [ "$ORVANA_CHECK_WINDOWS" = 1 ]; then
  { cmake --preset mingw-wine && cmake --build --preset mingw-wine -j "$(nproc)" &&
    ctest --preset mingw-wine; } || status=1
fi
if [ "$ORVANA_SOAK_SECONDS" != 0 ]; then
  bash scripts/soak.sh --built --seconds "$ORVANA_SOAK_SECONDS" || status=1
fi
if [ "$ORVANA_KILLLOOP_SECONDS" != 0 ]; then
  bash scripts/killloop.sh --built --seconds "$ORVANA_KILLLOOP_SECONDS" || status=1
fi
if [ "$ORVANA_FUZZ_SECONDS" != 0 ]; then
  bash scripts/fuzz.sh $ORVANA_FUZZ_SECONDS || status=1
fi
exit "$status"
