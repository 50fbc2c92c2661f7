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
# A source whose inputs (its own text, every header the compiler read, the
# compile command, .clang-tidy and the clang-tidy version) are those of an
# earlier passing check is not checked again: the cache is the folder
# ORVANA_TIDY_CACHE (default ~/.cache/orvana/tidy; empty checks everything).
# The reference tools are clang-format and clang-tidy 14 (Debian 12);
# CLANG_FORMAT and CLANG_TIDY name others, ORVANA_TIDY_JOBS sets how many run
# at a time (2).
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
    -h|--help) sed -n '2,21p' "$self"; exit 0 ;;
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

  # The cache: one empty file per source that passed, named by its key
  # (scripts/tidy_keys.py), so that only sources whose inputs changed since a
  # passing check run again, in this checkout or any other on the machine.
  local cache=${ORVANA_TIDY_CACHE-${XDG_CACHE_HOME:-$HOME/.cache}/orvana/tidy}
  local salt pending=() cached=0 key file
  salt=$(mktemp)
  { "$clang_tidy" --version; cat .clang-tidy; printf '%s\n' "${header_filter#"^$root_re"}"; } >"$salt"
  if [ -n "$cache" ]; then
    mkdir -p "$cache"
    # Entries unused for a month belong to sources long changed.
    find "$cache" -type f -mtime +30 -delete 2>/dev/null || true
    while read -r key file; do
      if [ "$key" != - ] && [ -f "$cache/$key" ]; then
        touch "$cache/$key"
        cached=$((cached + 1))
      else
        pending+=("$key" "$file")
      fi
    done < <(printf '%s\n' "${files[@]}" | python3 scripts/tidy_keys.py "$build" "$root" "$salt")
  else
    for file in "${files[@]}"; do pending+=(- "$file"); done
  fi
  rm -f "$salt"

  local log status=0 started=$SECONDS cpu_started cpu_ended
  children_cpu cpu_started
  log=$(mktemp)
  set +e
  # One clang-tidy per source; a source with no finding is remembered.
  if [ ${#pending[@]} -ne 0 ]; then
    printf '%s\0' "${pending[@]}" |
      xargs -0 -n 2 -P "$jobs" sh -c 'out=$("$0" -p "$1" --quiet --header-filter="$2" "$5" 2>&1); rc=$?
        printf "%s -quiet %s\n%s\n" "$0" "$5" "$out"
        if [ $rc -eq 0 ] && [ -n "$3" ] && [ "$4" != - ] &&
          ! printf "%s\n" "$out" | grep -q -E "^[^ ]+:[0-9]+:[0-9]+: (warning|error):"; then
          : >"$3/$4"
        fi
        exit $rc' "$clang_tidy" "$build" "$header_filter" "$cache" 2>&1 |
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
  echo "check-style: tidy ok (${#files[@]} sources, $cached of them unchanged since a passing check, ${elapsed})"
}

result=0
if [ "$do_format" = 1 ]; then
  check_format || result=1
fi
if [ "$do_tidy" = 1 ]; then
  check_tidy || result=1
fi
exit $result
