#!/usr/bin/env bash
# The demo race: sets up and builds what is missing, then starts the local
# live-results receiver, the timing-PC simulator and the station, plays a
# short race of both heats and prints what the receiver got.
#
#   bash scripts/demo.sh            play one race, print the summary, exit 0 when all went well
#   bash scripts/demo.sh --watch    keep everything running (the race repeats) until Ctrl+C
#   bash scripts/demo.sh --windows  the same race with the Windows station (mingw-w64 build) under
#                                   Wine, in a folder with Czech letters (needs the Windows
#                                   libraries: bash scripts/windows-deps.sh)
#
# Everything lives in build/demo/ (its own settings file, never the user's).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh

watch=0
windows=0
competitors=24
for arg in "$@"; do
  case "$arg" in
    --watch) watch=1 ;;
    --windows) windows=1 ;;
    --competitors=*) competitors="${arg#*=}" ;;
    -h|--help) sed -n '2,13p' "$0"; exit 0 ;;
    *) echo "demo: unknown option $arg" >&2; exit 2 ;;
  esac
done

bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target orvana_ruru timing_pc_sim live_receiver

if [ "$windows" = 1 ]; then
  if ! bash scripts/windows-deps.sh --check; then
    echo "demo: the Windows libraries are not built yet: bash scripts/windows-deps.sh (about 25 minutes on two cores, once)"
    exit 1
  fi
  # The race step of the Windows checks: receiver and simulator here, the station under Wine.
  exec bash scripts/windows-check.sh --linux-bin build/release/bin race
fi

bin=build/release/bin
demo=$PWD/build/demo
rm -rf "$demo"
mkdir -p "$demo/station" "$demo/chronyx"
cp "$bin/orvana_ruru" "$bin/info.htm" "$bin/info_en.htm" "$bin/okno.png" "$bin/okno_en.png" "$demo/station/"

trap stop_all EXIT INT TERM

# The web service stand-in, the timing PC and the station with a settings file of its own.
password=demo
user=1
start_receiver "$bin" "$demo" "$password" || { echo "demo: the receiver did not start"; exit 1; }
sim_mode=--once
[ "$watch" = 1 ] && sim_mode=--loop
start_simulator "$bin" "$demo" "$competitors" 60 "$sim_mode" || { echo "demo: the simulator did not start"; exit 1; }
write_station_settings "$demo/station" "$demo/chronyx" "$web_port" "$password" "$user"
printf '{ "feedPort": %s, "outboxFile": "%s" }\n' "$feed_port" "$demo/station/outbox.json" > "$demo/station/options.json"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  export QT_QPA_PLATFORM=offscreen
  echo "demo: no display found, the station runs on Qt's offscreen platform"
fi
(cd "$demo/station" && exec ./orvana_ruru --engine-options options.json) > "$demo/station.log" 2>&1 &
pids+=($!)

echo "demo: live results at http://127.0.0.1:$web_port/live/$user"
echo "demo: logs in $demo (receiver.log, simulator.log, station.log)"

summary() { curl -s "http://127.0.0.1:$web_port/api/summary"; }

if [ "$watch" = 1 ]; then
  echo "demo: the race repeats; stop with Ctrl+C"
  wait "$sim_pid"
  exit 0
fi

# One race: wait for the simulator to play it (bounded), then for the last publications.
deadline=$((SECONDS + 600))
while kill -0 "$sim_pid" 2>/dev/null; do
  if [ $SECONDS -ge $deadline ]; then echo "demo: the race did not end in time"; exit 1; fi
  sleep 1
done
sleep 3

json=$(summary)
echo "demo: what the receiver got"
echo "$json" | jq -r '
  "  documents per endpoint: " + (.documents | to_entries | map("\(.key) \(.value)") | join(", ")),
  "  rejected: \(.rejected)" + (if .rejected > 0 then " (" + (.rejections | map(.reason) | unique | join("; ")) + ")" else "" end),
  "  last result list: \(.lastResultRows) rows, \(.lastResultCompetitors) competitors"'

missing=$(echo "$json" | jq -r '[ "online", "sync", "startlist", "course", "finish", "result" ]
  - (.documents | to_entries | map(select(.value > 0) | .key)) | join(", ")')
rejected=$(echo "$json" | jq -r '.rejected')
if [ -n "$missing" ]; then echo "demo: FAILED, no documents for: $missing"; exit 1; fi
if [ "$rejected" != 0 ]; then echo "demo: FAILED, $rejected documents were rejected"; exit 1; fi
echo "demo: OK, the race was published end to end"
