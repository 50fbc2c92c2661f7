#!/usr/bin/env bash
# Sets up the machine, builds with the sanitizers, checks the sources with
# clang-tidy (scripts/check-style.sh: cheap, and a finding shows before the
# long tests), runs every test class, builds the Windows-only units with
# mingw-w64 and runs their tests under Wine (preset mingw-wine), a short soak
# run of the station under the sanitizers, the kill loop (the station killed
# at random while the service fails, scripts/killloop.sh), fuzzes every parser
# of outside input for a short while (scripts/fuzz.sh), and tries the whole
# Windows station under Wine (scripts/windows-check.sh: its test programs, a
# race over HTTP and HTTPS, the self-update, the zip and the installer) when
# the Windows libraries are built (scripts/windows-deps.sh). ccache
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
# The whole Windows station under Wine (scripts/windows-check.sh): 1 (the
# default) runs it when its libraries are built, else one line says how to get
# them; "build" (what CI asks for, .ci/run) builds them first when missing, in
# the background while the rest runs; 0 leaves it out.
ORVANA_CHECK_WINDOWS_STATION=${ORVANA_CHECK_WINDOWS_STATION:-1}
# A run that builds the Windows libraries waits for them until this many
# seconds into the run; then it stops their build (the parts finished so far,
# and Qt's build folder, are kept: the next run goes on from there) and leaves
# the Windows station out. The station's check starts only before the second
# bound. Together they keep a run within CI's 90 minutes.
ORVANA_WINDOWS_DEPS_DEADLINE=${ORVANA_WINDOWS_DEPS_DEADLINE:-4200}
ORVANA_WINDOWS_LATEST_START=${ORVANA_WINDOWS_LATEST_START:-4200}
# Seconds of fuzzing per target (scripts/fuzz.sh's default when empty); 0 skips it.
ORVANA_FUZZ_SECONDS=${ORVANA_FUZZ_SECONDS:-}

bash scripts/setup.sh
windows_deps_pid=""
if [ "$ORVANA_CHECK_WINDOWS_STATION" = build ] && ! bash scripts/windows-deps.sh --check; then
  mkdir -p build
  echo "test: building the Windows libraries in the background (log: build/windows-deps.log)"
  # A process group of its own, so that the deadline below can stop all of it.
  setsid nice -n 19 bash scripts/windows-deps.sh > build/windows-deps.log 2>&1 &
  windows_deps_pid=$!
fi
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
if [ -n "$windows_deps_pid" ]; then
  while kill -0 "$windows_deps_pid" 2>/dev/null && [ "$SECONDS" -lt "$ORVANA_WINDOWS_DEPS_DEADLINE" ]; do
    sleep 5
  done
  if kill -0 "$windows_deps_pid" 2>/dev/null; then
    kill -TERM -- "-$windows_deps_pid" 2>/dev/null || true
    wait "$windows_deps_pid" 2>/dev/null || true
    echo "test: the Windows libraries were not ready after $((SECONDS / 60)) minutes; what is built is kept for the next run:"
    bash scripts/windows-deps.sh --status | sed 's/^/  /'
  elif ! wait "$windows_deps_pid"; then
    echo "test: building the Windows libraries failed:"
    tail -30 build/windows-deps.log
    status=1
  fi
  grep -E '\] (all done|[a-z]+: done)' build/windows-deps.log || true
fi
if [ "$ORVANA_CHECK_WINDOWS_STATION" = 0 ]; then
  echo "test: the Windows station under Wine is left out (ORVANA_CHECK_WINDOWS_STATION=1 runs it; its libraries: bash scripts/windows-deps.sh, once)"
elif ! bash scripts/windows-deps.sh --check; then
  echo "test: the Windows station is left out: its libraries are not built (bash scripts/windows-deps.sh, about 25 minutes on two cores, once)"
elif [ -n "$windows_deps_pid" ] && [ "$SECONDS" -gt "$ORVANA_WINDOWS_LATEST_START" ]; then
  echo "test: the Windows station is left out of this run: its libraries were ready only after $((SECONDS / 60)) minutes"
else
  bash scripts/windows-check.sh --linux-bin build/asan/bin || status=1
fi
exit "$status"
