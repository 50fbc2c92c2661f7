# Shared by the demo and the soak run: start the local live-results receiver
# and the timing-PC simulator, write a station's settings file, stop it all.
# Source it; it expects `set -euo pipefail`.

pids=()
stop_all() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}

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

# start_receiver BIN FOLDER PASSWORD [OPTION...]: starts the receiver (the options go to it, a
# later --port over the first); its port is left in $web_port, its process id in $receiver_pid.
start_receiver() {
  local bin=$1 folder=$2 password=$3
  shift 3
  mkdir -p "$folder/updates"
  printf '%s' "$password" > "$folder/receiver.password"
  "$bin/live_receiver" --password-file "$folder/receiver.password" --port 0 --update-dir "$folder/updates" \
    "$@" > "$folder/receiver.log" 2>&1 &
  receiver_pid=$!
  pids+=($receiver_pid)
  web_port=$(wait_for_line "$folder/receiver.log" '^port [0-9]+' 10 | awk '{print $2}') || {
    echo "the receiver did not start" >&2; cat "$folder/receiver.log" >&2; return 1; }
}

# start_simulator BIN FOLDER COMPETITORS TICK_MS MODE: starts the timing PC; its feed port
# is left in $feed_port, its process id in $sim_pid.
start_simulator() {
  local bin=$1 folder=$2 competitors=$3 tick=$4 mode=$5
  "$bin/timing_pc_sim" --dir "$folder/chronyx" --port 0 --competitors "$competitors" --seed 7 --tick-ms "$tick" \
    "$mode" > "$folder/simulator.log" 2>&1 &
  sim_pid=$!
  pids+=($sim_pid)
  feed_port=$(wait_for_line "$folder/simulator.log" 'listening on' 20 | sed -E 's/.*:([0-9]+).*/\1/') || {
    echo "the simulator did not start" >&2; cat "$folder/simulator.log" >&2; return 1; }
}

# write_station_settings STATION_FOLDER TIMING_FOLDER WEB_PORT PASSWORD USER: the password
# in the older plain-hexadecimal form, which the station reads and protects itself.
write_station_settings() {
  cat > "$1/orvana_ruru.ini" <<INI
[ID]
User=$5

[Code]
Value=$(printf '%s' "$4" | od -An -tx1 | tr -d ' \n')

[Chronyx]
Dir=$2
IP=127.0.0.1

[WEB]
URL=http://127.0.0.1:$3/
INI
}
