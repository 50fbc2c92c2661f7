#!/usr/bin/env bash
# Builds the fuzz targets (preset "fuzz": clang with libFuzzer, AddressSanitizer
# and UndefinedBehaviorSanitizer) and runs each one for a bounded time on a
# copy of its seed corpus in fuzz/corpus/<target>/.
#
#   scripts/fuzz.sh [seconds per target] [target ...]
#
# The default (20 s, or ORVANA_FUZZ_SECONDS) is what every test run affords:
# the build and all targets take a few minutes on a 2-core machine, where two
# targets run at a time (ORVANA_FUZZ_JOBS, default one per core). Before a
# release, fuzz for long, e.g. an hour per target, keeping what was found:
#
#   ORVANA_FUZZ_KEEP=1 scripts/fuzz.sh 3600
#
# The inputs found meanwhile stay in the run's scratch folder (kept after a
# passing run only with ORVANA_FUZZ_KEEP=1), never in the repository. To keep
# the ones that reach new code, merge them into the seeds:
#
#   build/fuzz/fuzz/<target> -merge=1 fuzz/corpus/<target> <scratch>/<target>/corpus
#
# A crash, a leak, a time-out or a broken check fails the run; the input that
# caused it is left in the scratch folder (named crash-*, leak-*, timeout-*)
# and runs again with: build/fuzz/fuzz/<target> <input>. Fix the code, add a
# regular test, and add the input to fuzz/corpus/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"

seconds="${1:-${ORVANA_FUZZ_SECONDS:-20}}"
if [ $# -gt 0 ]; then
  shift
fi
if ! [[ "$seconds" =~ ^[1-9][0-9]*$ ]]; then
  echo "fuzz: seconds per target must be a whole number above 0, not '$seconds'" >&2
  exit 2
fi
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for folder in fuzz/corpus/*/; do
    targets+=("$(basename "$folder")")
  done
fi

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j 2
for target in "${targets[@]}"; do
  if [ ! -x "build/fuzz/fuzz/$target" ] || [ ! -d "fuzz/corpus/$target" ]; then
    echo "fuzz: no target '$target'" >&2
    exit 2
  fi
done

scratch="$(mktemp -d "${TMPDIR:-/tmp}/orvana_fuzz.XXXXXX")"
# The targets write small files for every input, and a settings save is synced
# to disk: a memory-backed folder keeps that fast where there is one.
files="$scratch"
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  files="$(mktemp -d /dev/shm/orvana_fuzz.XXXXXX)"
  trap 'rm -rf -- "$files"' EXIT
fi
# Runs one target; its line of the summary goes to $work/summary, and the
# file $work/failed says it failed.
fuzz_target() {
  local target=$1 program="$root/build/fuzz/fuzz/$1" work="$scratch/$1"
  mkdir -p "$work/corpus" "$files/$target"
  cp -- fuzz/corpus/"$target"/* "$work/corpus/"
  local log="$work/fuzz.log" status=0 runs entries artifacts
  echo "fuzz: $target for ${seconds} s"
  # Every file a target writes goes to its own temporary folder.
  (cd "$work" && TMPDIR="$files/$target" \
    ASAN_OPTIONS="detect_leaks=1:abort_on_error=0" \
    LSAN_OPTIONS="suppressions=$root/cmake/lsan.supp:print_suppressions=0" \
    UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    "$program" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
      -artifact_prefix="$work/" -print_final_stats=1 "$work/corpus" >"$log" 2>&1) || status=$?
  runs="$(sed -n 's/^Done \([0-9]*\) runs in \([0-9]*\) second.*/\1 runs in \2 s/p' "$log" | tail -n 1)"
  entries="$(find "$work/corpus" -type f | wc -l)"
  if [ "$status" -eq 0 ]; then
    echo "fuzz: $target passed: ${runs:-no runs}, corpus of $entries inputs" >"$work/summary"
  else
    artifacts="$(find "$work" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' \
      -o -name 'oom-*' -o -name 'slow-unit-*' \) | paste -s -d ' ')"
    tail -n 40 "$log" >&2
    echo "fuzz: $target FAILED (exit $status): ${artifacts:-no input kept}; log $log" >"$work/summary"
    : >"$work/failed"
  fi
}

# The targets run side by side, one per core (at most ORVANA_FUZZ_JOBS): each
# still gets its full time, and the run takes a fraction of the sum.
jobs=${ORVANA_FUZZ_JOBS:-$(nproc)}
running=0
for target in "${targets[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  fuzz_target "$target" &
  running=$((running + 1))
done
wait || true
failed=()
summary=()
for target in "${targets[@]}"; do
  summary+=("$(cat "$scratch/$target/summary" 2>/dev/null || echo "fuzz: $target FAILED: no result")")
  if [ -e "$scratch/$target/failed" ] || [ ! -e "$scratch/$target/summary" ]; then
    failed+=("$target")
  fi
done

printf '%s\n' "${summary[@]}"
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: ${#failed[@]} target(s) failed; inputs and logs kept in $scratch" >&2
  exit 1
fi
if [ "${ORVANA_FUZZ_KEEP:-0}" = "1" ]; then
  echo "fuzz: inputs and logs kept in $scratch"
else
  rm -rf -- "$scratch"
fi
