#!/usr/bin/env bash
# The demo race: sets up and builds what is missing, then starts the local
# live-results receiver, the timing-PC simulator and the station, plays a
# short race of both heats and prints what the receiver got.
#
#   bash scripts/demo.sh            play one race, print the summary, exit 0 when all went well
#   bash scripts/demo.sh --watch    keep everything running (the race repeats) until Ctrl+C
#
# Everything lives in build/demo/ (its own settings file, never the user's).
set -euo pipefail
cd "$(dirname "$0")/.."

watch=0
competitors=24
for arg in "$@"; do
  case "$arg" in
    --watch) watch=1 ;;
    --competitors=*) competitors="${arg#*=}" ;;
    -h|--help) sed -n '2,10p' "$0"; exit 0 ;;
    *) echo "demo: unknown option $arg" >&2; exit 2 ;;
  esac
done

bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target orvana_ruru timing_pc_sim live_receiver

bin=build/release/bin
demo=$PWD/build/demo
rm -rf "$demo"
mkdir -p "$demo/station" "$demo/chronyx" "$demo/updates"
cp "$bin/orvana_ruru" "$bin/info.htm" "$bin/okno.png" "$demo/station/"

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT INT TERM

# Waits until a line matching $2 appears in file $1 (at most $3 seconds) and prints it.
wait_for_line() {
  local file=$1 pattern=$2 seconds=$3 line=""
  for _ in $(seq $((seconds * 10))); do
    line=$(grep -m1 -E "$pattern" "$file" 2>/dev/null || true)
    if [ -n "$line" ]; then echo "$line"; return 0; fi
    sleep 0.1
  done
  return 1
}

# The web service stand-in.
password=demo
printf '%s' "$password" > "$demo/receiver.password"
"$bin/live_receiver" --password-file "$demo/receiver.password" --port 0 --update-dir "$demo/updates" \
  > "$demo/receiver.log" 2>&1 &
pids+=($!)
web_port=$(wait_for_line "$demo/receiver.log" '^port [0-9]+' 10 | awk '{print $2}') || {
  echo "demo: the receiver did not start"; cat "$demo/receiver.log"; exit 1; }

# The timing PC.
sim_mode=--once
[ "$watch" = 1 ] && sim_mode=--loop
"$bin/timing_pc_sim" --dir "$demo/chronyx" --port 0 --competitors "$competitors" --seed 7 --tick-ms 60 $sim_mode \
  > "$demo/simulator.log" 2>&1 &
sim_pid=$!
pids+=($sim_pid)
feed_port=$(wait_for_line "$demo/simulator.log" 'listening on' 20 | sed -E 's/.*:([0-9]+).*/\1/') || {
  echo "demo: the simulator did not start"; cat "$demo/simulator.log"; exit 1; }

# The station, with a settings file of its own. The password is given in the
# older plain-hexadecimal form, which the station reads and protects itself.
user=1
cat > "$demo/station/orvana_ruru.ini" <<INI
[ID]
User=$user

[Code]
Value=$(printf '%s' "$password" | od -An -tx1 | tr -d ' \n')

[Chronyx]
Dir=$demo/chronyx
IP=127.0.0.1

[WEB]
URL=http://127.0.0.1:$web_port/
INI
printf '{ "feedPort": %s }\n' "$feed_port" > "$demo/station/options.json"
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
