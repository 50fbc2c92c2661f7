#!/usr/bin/env bash
# The kill loop: while the simulator plays a race, the station is ended at
# random moments with SIGKILL (as by a power cut) and started again, and the
# local receiver switches at random between up, 503, slow and refused. Then
# the race ends with the service slow and the station is killed once more
# right after the last lines, and started again with the service up.
#
# It fails when an older document of the race ever arrived after a newer one
# (the sync documents, whose numbers the race counts up), when the web does
# not end with the race's last sync and with the final finish and result
# lists, when the receiver rejected a document, or when temporary outbox
# files were left behind.
#
#   bash scripts/killloop.sh                       60 s of faults (the run in CI)
#   bash scripts/killloop.sh --seconds 600 --seed 7
#   bash scripts/killloop.sh --preset debug        another build than the sanitizers'
#   bash scripts/killloop.sh --built               the build is done already
#
# Everything lives in build/killloop/.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh

seconds=60
seed=$((RANDOM))
preset=asan
built=0
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds=$2; shift 2 ;;
    --seed) seed=$2; shift 2 ;;
    --preset) preset=$2; shift 2 ;;
    --built) built=1; shift ;;
    -h|--help) sed -n '2,19p' "$0"; exit 0 ;;
    *) echo "killloop: unknown option $1" >&2; exit 2 ;;
  esac
done
RANDOM=$seed

if [ "$built" = 0 ]; then
  bash scripts/setup.sh >/dev/null
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$(nproc)" --target orvana_ruru timing_pc_sim live_receiver >/dev/null
fi

bin=build/$preset/bin
run=$PWD/build/killloop
rm -rf "$run"
mkdir -p "$run/station" "$run/chronyx"
cp "$bin/orvana_ruru" "$run/station/"
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export QT_QPA_PLATFORM=offscreen
trap stop_all EXIT INT TERM

# A race of two heats that lasts longer than the faults (about 0.6 s per
# competitor at 20 ms a step), so that its end is played after them.
competitors=$(( seconds * 2 > 20 ? seconds * 2 : 20 ))
password=killloop
receiver_options=(--state-file "$run/receiver.state" --arrivals "$run/arrivals.jsonl" --rehearse-faults)
start_receiver "$bin" "$run" "$password" "${receiver_options[@]}"
start_simulator "$bin" "$run" "$competitors" 20 --once
write_station_settings "$run/station" "$run/chronyx" "$web_port" "$password" 1
printf '{ "feedPort": %s, "watchdogIntervalMs": 3000, "reconnectPauseMs": 300, "retryFirstMs": 200,
  "retryMaxMs": 2000, "answerTimeoutMs": 4000, "exchangeTimeoutMs": 8000, "outboxFile": "%s" }\n' \
  "$feed_port" "$run/station/outbox.json" > "$run/station/options.json"

station=""
start_station() {
  (cd "$run/station" && exec ./orvana_ruru --engine-options options.json) >> "$run/station.log" 2>&1 &
  station=$!
  pids+=("$station")
}
kill_station() {
  kill -KILL "$station" 2>/dev/null || true
  wait "$station" 2>/dev/null || true
}

mode=up
set_mode() {
  local next=$1
  [ "$next" = "$mode" ] && return 0
  if [ "$mode" = refused ]; then
    start_receiver "$bin" "$run" "$password" "${receiver_options[@]}" --port "$web_port"
  fi
  case "$next" in
    refused) kill -TERM "$receiver_pid"; wait "$receiver_pid" 2>/dev/null || true ;;
    up) curl -fsS -d up "http://127.0.0.1:$web_port/api/fault" >/dev/null ;;
    503) curl -fsS -d 503 "http://127.0.0.1:$web_port/api/fault" >/dev/null ;;
    slow) curl -fsS -d 'slow 1500' "http://127.0.0.1:$web_port/api/fault" >/dev/null ;;
  esac
  mode=$next
}

start_station
echo "killloop: $seconds s of faults, seed $seed, $competitors competitors, logs in $run"
kills=0
declare -A switches=([up]=0 [503]=0 [slow]=0 [refused]=0)
modes=(up 503 slow refused)
start=$SECONDS
while [ $((SECONDS - start)) -lt "$seconds" ] && ! grep -q 'race played' "$run/simulator.log"; do
  # 0.2 to 2.5 s between two faults.
  sleep "$(printf '%d.%02d' $((RANDOM % 3)) $((RANDOM % 100)))"
  if [ $((RANDOM % 2)) = 0 ]; then
    kill_station
    kills=$((kills + 1))
    start_station
  else
    next=${modes[$((RANDOM % 4))]}
    [ "$next" != "$mode" ] && switches[$next]=$((switches[$next] + 1))
    set_mode "$next"
  fi
  if ! kill -0 "$sim_pid" 2>/dev/null && ! grep -q 'race played' "$run/simulator.log"; then
    echo "killloop: FAILED, the simulator ended"; tail -5 "$run/simulator.log"; exit 1
  fi
done

# The end of the race: the service is slow, so the last documents are still
# in flight or waiting when the station is killed right after them.
set_mode slow
kill -0 "$station" 2>/dev/null || start_station
wait_for_line "$run/simulator.log" 'race played' 600 >/dev/null || {
  echo "killloop: FAILED, the race did not end"; tail -5 "$run/simulator.log"; exit 1; }
last_sync=$(grep -m1 'race played' "$run/simulator.log" | sed -E 's/.*last sync ([0-9]+).*/\1/')
sleep 0.6
kill_station
kills=$((kills + 1))
results_before=$(grep -c '"endpoint":"result"' "$run/arrivals.jsonl" || true)
# What the killed station had not delivered must arrive after its restart.
result_waited=0
grep -q '"endpoint":"result"' "$run/station/outbox.json" 2>/dev/null && result_waited=1
set_mode up
start_station

# The web catches up: the race's last sync arrives, and a result list after it.
latest_sync() { jq -r 'select(.endpoint == "sync") | .document[1][1]' "$run/arrivals.jsonl" | tail -n 1; }
caught_up=0
for _ in $(seq 600); do
  if [ "$(latest_sync)" = "$last_sync" ] && [ ! -e "$run/station/outbox.json" ]; then
    caught_up=1
    break
  fi
  sleep 0.1
done
sleep 1 # anything still on its way
kill -TERM "$station" 2>/dev/null || true
wait "$station" 2>/dev/null || true

failed=0
# The sync documents in the order the web accepted them: a smaller number
# after a larger one is an older document after a newer one.
older=$(jq -r 'select(.endpoint == "sync") | .document[1][1]' "$run/arrivals.jsonl" |
  awk '$1 + 0 < max { printf "sync: %s after %s\n", $1, max; exit } { if ($1 + 0 > max) max = $1 + 0 }')
documents=$(wc -l < "$run/arrivals.jsonl")
syncs=$(grep -c '"endpoint":"sync"' "$run/arrivals.jsonl" || true)
results_after=$(grep -c '"endpoint":"result"' "$run/arrivals.jsonl" || true)
rejected=$(grep -c '^live_receiver: rejected' "$run/receiver.log" || true)
leftovers=$(find "$run/station" -name 'outbox.json.*' ! -name 'outbox.json.damaged-*' | wc -l)

echo "killloop: $kills kills; service switched to 503 ${switches[503]}x, slow ${switches[slow]}x," \
  "refused ${switches[refused]}x, up ${switches[up]}x; $documents documents accepted ($syncs sync);" \
  "last sync $(latest_sync) of $last_sync; final result list waiting at the last kill: $result_waited"
[ -z "$older" ] || { echo "killloop: FAILED, an older document arrived after a newer one ($older)"; failed=1; }
[ "$caught_up" = 1 ] || { echo "killloop: FAILED, the web did not catch up with the race's end"; failed=1; }
[ "$result_waited" = 0 ] || [ "$results_after" -gt "$results_before" ] ||
  { echo "killloop: FAILED, the final result list was lost with the killed station"; failed=1; }
[ "$rejected" = 0 ] || { echo "killloop: FAILED, $rejected documents were rejected"; failed=1; }
[ "$leftovers" = 0 ] || { echo "killloop: FAILED, $leftovers temporary outbox files were left"; failed=1; }
if grep -qE 'ERROR: AddressSanitizer|runtime error:' "$run/station.log"; then
  echo "killloop: FAILED, a sanitizer reported"; grep -m5 -E 'Sanitizer|runtime error' "$run/station.log"; failed=1
fi
[ "$failed" = 0 ] && echo "killloop: OK (seed $seed)"
exit "$failed"
