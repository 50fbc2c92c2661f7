#!/usr/bin/env bash
# The soak run: the station built with AddressSanitizer and
# UndefinedBehaviorSanitizer plays the simulator's race again and again
# against the local live-results receiver, while its resident memory and open
# descriptors are sampled. It fails when the station ends, a sanitizer
# reports, the receiver rejects a document, or memory or descriptors keep
# growing.
#
#   bash scripts/soak.sh                 60 s (the run in CI)
#   bash scripts/soak.sh --seconds 1800  before a release
#   bash scripts/soak.sh --built         the asan build is done already
#                                        (scripts/test.sh): no set-up, no build
#
# Everything lives in build/soak/.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh

seconds=60
competitors=60
built=0
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds=$2; shift 2 ;;
    --competitors) competitors=$2; shift 2 ;;
    --built) built=1; shift ;;
    -h|--help) sed -n '2,14p' "$0"; exit 0 ;;
    *) echo "soak: unknown option $1" >&2; exit 2 ;;
  esac
done

if [ "$built" = 0 ]; then
  bash scripts/setup.sh >/dev/null
  cmake --preset asan >/dev/null
  cmake --build --preset asan -j "$(nproc)" --target orvana_ruru timing_pc_sim live_receiver >/dev/null
fi

bin=build/asan/bin
soak=$PWD/build/soak
rm -rf "$soak"
mkdir -p "$soak/station" "$soak/chronyx"
cp "$bin/orvana_ruru" "$soak/station/"
# A small quarantine, so that resident memory shows what the station holds.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:quarantine_size_mb=8
export LSAN_OPTIONS="suppressions=$PWD/cmake/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export QT_QPA_PLATFORM=offscreen

trap stop_all EXIT INT TERM

password=soak
start_receiver "$bin" "$soak" "$password"
start_simulator "$bin" "$soak" "$competitors" 20 --loop
write_station_settings "$soak/station" "$soak/chronyx" "$web_port" "$password" 1
# Short timers, so that reconnections and retries happen often too.
printf '{ "feedPort": %s, "watchdogIntervalMs": 3000, "reconnectPauseMs": 500 }\n' "$feed_port" \
  > "$soak/station/options.json"
(cd "$soak/station" && exec ./orvana_ruru --engine-options options.json) > "$soak/station.log" 2>&1 &
station=$!
pids+=("$station")

rss() { awk '/^VmRSS/ {print $2}' "/proc/$station/status"; }
fds() { ls "/proc/$station/fd" | wc -l; }

echo "soak: $seconds s, $competitors competitors, logs in $soak"
printf 'seconds,rss_kib,fds,documents\n' > "$soak/samples.csv"
start=$SECONDS
warm_rss="" warm_fds=""
while [ $((SECONDS - start)) -lt "$seconds" ]; do
  sleep 5
  if ! kill -0 "$station" 2>/dev/null; then
    echo "soak: FAILED, the station ended"; tail -20 "$soak/station.log"; exit 1
  fi
  documents=$(curl -s "http://127.0.0.1:$web_port/api/summary" | jq '[.documents[]] | add // 0')
  now_rss=$(rss) now_fds=$(fds)
  printf '%s,%s,%s,%s\n' $((SECONDS - start)) "$now_rss" "$now_fds" "$documents" >> "$soak/samples.csv"
  # The first third of the run warms up (caches, the first race's lists).
  if [ -z "$warm_rss" ] && [ $((SECONDS - start)) -ge $((seconds / 3)) ]; then
    warm_rss=$now_rss warm_fds=$now_fds
  fi
done

summary=$(curl -s "http://127.0.0.1:$web_port/api/summary")
documents=$(echo "$summary" | jq '[.documents[]] | add // 0')
rejected=$(echo "$summary" | jq '.rejected')
end_rss=$(rss) end_fds=$(fds)
kill -TERM "$station"
status=0
wait "$station" || status=$?

echo "soak: $documents documents, $rejected rejected; memory $warm_rss -> $end_rss KiB; descriptors $warm_fds -> $end_fds"
failed=0
if grep -qE 'ERROR: (Address|Leak)Sanitizer|runtime error:' "$soak/station.log"; then
  echo "soak: FAILED, a sanitizer reported"; grep -m5 -E 'Sanitizer|runtime error' "$soak/station.log"; failed=1
fi
[ "$status" = 0 ] || { echo "soak: FAILED, the station ended with $status on SIGTERM"; failed=1; }
[ "$documents" -gt 0 ] || { echo "soak: FAILED, nothing was published"; failed=1; }
[ "$rejected" = 0 ] || { echo "soak: FAILED, $rejected documents were rejected"; failed=1; }
# Memory may move with the race; a quarter above the warm figure is growth.
[ "$end_rss" -le $((warm_rss * 5 / 4)) ] || { echo "soak: FAILED, memory grew"; failed=1; }
[ "$end_fds" -le $((warm_fds + 4)) ] || { echo "soak: FAILED, descriptors grew"; failed=1; }
[ "$failed" = 0 ] && echo "soak: OK"
exit "$failed"
