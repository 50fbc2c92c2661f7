#!/usr/bin/env bash
# Checks the style the project declares, and fails listing what is off:
#   format  every *.h and *.cpp under src, tests, tools and bench is exactly as
#           clang-format writes it by .clang-format
#           (to fix: cmake --build --preset debug --target format);
#   tidy    clang-tidy by .clang-tidy finds nothing in the sources of src and
#           tools that the build compiles (not the tests, not the generated
#           moc and ui files); every finding is an error.
#
#   bash scripts/check-style.sh [--format-only | --tidy-only] [<build folder>]
#
# The tidy check reads compile_commands.json of the build folder (default
# build/debug; a relative path is taken from the top of the repository),
# which must have been built once: the window's generated ui_*.h are needed.
# The reference tools are clang-format and clang-tidy 14 (Debian 12);
# CLANG_FORMAT, CLANG_TIDY and RUN_CLANG_TIDY name others (RUN_CLANG_TIDY=none
# runs clang-tidy file by file), ORVANA_TIDY_JOBS sets how many run at a time (2).
set -euo pipefail
self=$(cd "$(dirname "$0")" && pwd -P)/$(basename "$0")
cd "$(dirname "$0")/.."
root=$(pwd -P)

do_format=1
do_tidy=1
build=build/debug
for arg in "$@"; do
  case "$arg" in
    --format-only) do_tidy=0 ;;
    --tidy-only) do_format=0 ;;
    -h|--help) sed -n '2,17p' "$self"; exit 0 ;;
    -*) echo "check-style: unknown option $arg" >&2; exit 2 ;;
    *) build=$arg ;;
  esac
done
if [ "$do_format" = 0 ] && [ "$do_tidy" = 0 ]; then
  echo "check-style: --format-only and --tidy-only exclude each other" >&2
  exit 2
fi

clang_format=${CLANG_FORMAT:-clang-format}
clang_tidy=${CLANG_TIDY:-clang-tidy}
run_clang_tidy=${RUN_CLANG_TIDY:-run-clang-tidy}
jobs=${ORVANA_TIDY_JOBS:-2}

need() {
  if ! command -v "$1" >/dev/null 2>&1; then
    echo "check-style: $1 not found (Debian packages clang-format and clang-tidy: bash scripts/setup.sh)" >&2
    exit 2
  fi
}

# The C++ files of the areas git knows (tracked, and new ones not ignored);
# outside a git checkout, every such file there.
cpp_files() {
  local areas=(src tests tools bench)
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files --cached --others --exclude-standard -- "${areas[@]}"
  else
    find "${areas[@]}" -type f 2>/dev/null
  fi | while IFS= read -r file; do
    # A file deleted but not yet committed is still listed.
    case "$file" in
      *.h | *.cpp) if [ -f "$file" ]; then printf '%s\n' "$file"; fi ;;
    esac
  done | sort -u
}

check_format() {
  need "$clang_format"
  echo "check-style: format ($("$clang_format" --version | head -n 1))"
  # An option this clang-format does not know fails here, once, with its reason.
  if ! "$clang_format" --style=file --dump-config --assume-filename="$root/src/x.cpp" >/dev/null; then
    echo "check-style: $clang_format cannot use .clang-format" >&2
    return 1
  fi
  local files=() unformatted=() file
  mapfile -t files < <(cpp_files)
  if [ ${#files[@]} -eq 0 ]; then
    echo "check-style: no C++ files found" >&2
    return 1
  fi
  for file in "${files[@]}"; do
    if ! "$clang_format" --style=file --dry-run --Werror "$file" >/dev/null 2>&1; then
      unformatted+=("$file")
    fi
  done
  if [ ${#unformatted[@]} -ne 0 ]; then
    echo "check-style: ${#unformatted[@]} of ${#files[@]} files are not formatted by .clang-format:"
    printf '  %s\n' "${unformatted[@]}"
    echo "check-style: to fix: cmake --build --preset debug --target format (or clang-format -i <file>)"
    return 1
  fi
  echo "check-style: format ok (${#files[@]} files)"
}

# Keeps the findings and one line per checked file; drops colour codes and
# the counts of warnings suppressed in the headers of other libraries.
tidy_output() {
  sed -u -E -e 's/\x1b\[[0-9;]*m//g' -e "s#^[^ ]*clang-tidy[^ ]*( .*)? -quiet $root_re/(.*)\$#  \\2#" |
    grep --line-buffered -v -E '^([0-9]+ warnings? (and [0-9]+ errors? )?generated\.|Suppressed [0-9]+ warnings)' ||
    true
}

# CPU seconds (user and system) of this shell's finished child processes so
# far, into the variable named $1 (`times` must run in this shell itself).
children_cpu() {
  local file
  file=$(mktemp)
  times >"$file"
  printf -v "$1" '%s' "$(tail -n 1 "$file" | awk '{
    total = 0
    for (i = 1; i <= 2; i++) { split($i, part, "m"); total += part[1] * 60 + part[2] }
    printf "%d", total }')"
  rm -f "$file"
}

check_tidy() {
  need "$clang_tidy"
  local db=$build/compile_commands.json
  if [ ! -f "$db" ]; then
    echo "check-style: no $db: configure and build first (cmake --preset debug && cmake --build --preset debug)" >&2
    return 1
  fi
  build=$(cd "$build" && pwd -P)
  echo "check-style: tidy ($("$clang_tidy" --version | grep -m 1 -i version | sed 's/^ *//'), $build)"

  # The project's own sources of src and tools that the build compiles. A build
  # folder inside the tree holds its generated files under build/, never
  # under src/ or tools/ of the tree itself.
  local root_re files=()
  root_re=$(printf '%s' "$root" | sed 's/[][\.*^$()+?{}|]/\\&/g')
  mapfile -t files < <(sed -n 's/^[[:space:]]*"file":[[:space:]]*"\(.*\)",\{0,1\}[[:space:]]*$/\1/p' "$db" |
    grep -E "^$root_re/(src|tools)/" | grep -v '_autogen/' | sort -u)
  if [ ${#files[@]} -eq 0 ]; then
    echo "check-style: $db names no source of src or tools" >&2
    return 1
  fi
  # Headers count when they are the project's own, never generated ones.
  local header_filter="^$root_re/(src|tools)/"

  local log status=0 started=$SECONDS cpu_started cpu_ended
  children_cpu cpu_started
  log=$(mktemp)
  set +e
  if [ "$run_clang_tidy" != none ] && command -v "$run_clang_tidy" >/dev/null 2>&1; then
    local file_re
    file_re="^($(printf '%s\n' "${files[@]}" | sed 's/[][\.*^$()+?{}|]/\\&/g' | paste -s -d '|'))\$"
    "$run_clang_tidy" -clang-tidy-binary "$(command -v "$clang_tidy")" -p "$build" -j "$jobs" -quiet \
      -header-filter "$header_filter" "$file_re" 2>&1 | tidy_output | tee "$log"
    status=${PIPESTATUS[0]}
  else
    printf '%s\0' "${files[@]}" |
      xargs -0 -n 1 -P "$jobs" sh -c 'out=$("$0" -p "$1" --quiet --header-filter="$2" "$3" 2>&1); rc=$?
        printf "%s -quiet %s\n%s\n" "$0" "$3" "$out"; exit $rc' "$clang_tidy" "$build" "$header_filter" 2>&1 |
      tidy_output | tee "$log"
    status=${PIPESTATUS[1]}
  fi
  set -e
  # Wall time depends on what else the machine runs; the CPU time does not.
  local elapsed
  children_cpu cpu_ended
  elapsed="$((SECONDS - started)) s, $((cpu_ended - cpu_started)) s CPU"

  # Any diagnostic counts, whatever WarningsAsErrors says.
  # A finding in a header is reported once per source that includes it.
  local findings
  findings=$({ grep -E '^[^ ]+:[0-9]+:[0-9]+: (warning|error):' "$log" || true; } | sort -u | wc -l)
  if [ "$status" -ne 0 ] || [ "$findings" -ne 0 ]; then
    echo "check-style: clang-tidy: $findings finding(s) in ${#files[@]} sources (${elapsed}), in:"
    { grep -E '^[^ ]+:[0-9]+:[0-9]+: (warning|error):' "$log" || true; } | cut -d: -f1 | sort -u |
      sed "s|^$root/|  |; s|^/|  /|"
    if [ "$findings" -eq 0 ]; then
      echo "  (clang-tidy failed with status $status)"
    fi
    rm -f "$log"
    return 1
  fi
  rm -f "$log"
  echo "check-style: tidy ok (${#files[@]} sources, ${elapsed})"
}

result=0
if [ "$do_format" = 1 ]; then
  check_format || result=1
fi
if [ "$do_tidy" = 1 ]; then
  check_tidy || result=1
fi
exit $result
