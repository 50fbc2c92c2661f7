#!/usr/bin/env bash
# The Windows part of the tests: the whole station built with mingw-w64 against
# the libraries of scripts/windows-deps.sh (built first when missing), its test
# programs under Wine, and under Wine with this machine's receiver and
# timing-PC simulator on loopback:
#   race      the demo race of both heats over HTTP, in a folder with Czech
#             letters and spaces: every kind of document arrives, none is
#             rejected, the window's picture is saved; the password is stored
#             with Windows' data protection and read back, the log files are
#             in %LOCALAPPDATA%; a race while the service is away: the
#             documents wait in the outbox in %LOCALAPPDATA%, across a
#             restart, and go once it is back;
#   https     the same over HTTPS: refused while the receiver's test CA is not
#             trusted, published once it is in the Wine prefix's root store;
#   wake      the computer's wake-up (the power messages posted to the window)
#             while the timing PC and the service wait behind 30 s pauses:
#             both are tried again within 2 s;
#   supervise the station ended with TerminateProcess during a race with
#             documents waiting: started again within 3 s, delivers them;
#             closed normally: not started again; crashing: a minidump each
#             time (the 5 newest kept), the fourth crash in 10 minutes is not
#             followed by a start, and the next start says why;
#   scaling   the window at 125 % and 150 % (Wine's LogPixels), in Czech and
#             English: its pictures, and nothing cut off or overlapping;
#   update    the real self-update to a higher version of this build;
#   release   tools/make_release.sh's zip (unpacked and started) and installer
#             (installed, started, uninstalled keeping the settings file),
#             stripped, their sizes and the symbols archive beside them.
#
#   bash scripts/windows-check.sh [--linux-bin build/asan/bin] [step ...]
#
# Everything lives in build/windows/ (the Wine prefixes too).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh
source scripts/wine.sh

linux_bin=build/asan/bin
steps=()
while [ $# -gt 0 ]; do
  case "$1" in
    --linux-bin) linux_bin=$2; shift ;;
    race|https|wake|supervise|scaling|update|release|tests) steps+=("$1") ;;
    -h|--help) sed -n '2,32p' "$0"; exit 0 ;;
    *) echo "windows: unknown argument $1" >&2; exit 2 ;;
  esac
  shift
done
[ ${#steps[@]} -gt 0 ] || steps=(tests race https wake supervise scaling update release)
linux_bin=$(cd "$linux_bin" && pwd)

say() { echo "windows: $*"; }
started=$SECONDS
prefix=$(bash scripts/windows-deps.sh | tail -1)
export ORVANA_WINDOWS_DEPS=$prefix
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$(nproc)"
rm -rf build/windows/dist
cmake --install build/windows --prefix build/windows/dist >/dev/null
dist=$PWD/build/windows/dist/bin
say "built and deployed in $((SECONDS - started)) s: $dist"

work=$PWD/build/windows/check
rm -rf "$work"
mkdir -p "$work"
trap stop_all EXIT INT TERM
wine_display

passed=0
failed=0
check() { # check NAME CONDITION...: one verdict line
  local name=$1
  shift
  if "$@"; then passed=$((passed + 1)); say "ok: $name"; else failed=$((failed + 1)); say "FAILED: $name"; fi
}

# A station folder with Czech letters and spaces, a copy of the deployed folder.
new_station() {
  local folder="$1/Závod Špindlerův Mlýn/Stanice měření"
  mkdir -p "$folder"
  cp -r "$dist/." "$folder/"
  echo "$folder"
}

# start_web SCHEME FOLDER PORT [OPTION...]: the receiver (HTTP or HTTPS with
# the test certificate) on PORT (0: a free one); its port in $web_port.
start_web() {
  local scheme=$1 folder=$2 port=$3 tls=()
  shift 3
  mkdir -p "$folder/updates"
  if [ "$scheme" = https ]; then tls=(--tls-cert "$work/tls/server.pem" --tls-key "$work/tls/server.key"); fi
  printf '%s' secret > "$folder/receiver.password"
  "$linux_bin/live_receiver" --password-file "$folder/receiver.password" --port "$port" \
    --update-dir "$folder/updates" "${tls[@]}" "$@" > "$folder/receiver.log" 2>&1 &
  receiver_pid=$!
  pids+=($receiver_pid)
  web_port=$(wait_for_line "$folder/receiver.log" '^port [0-9]+' 10 | awk '{print $2}') ||
    { cat "$folder/receiver.log" >&2; return 1; }
}

# start_services SCHEME FOLDER [OPTION...]: the receiver (the options go to it)
# and the simulator for one race; ports in $web_port, $feed_port.
start_services() {
  local scheme=$1 folder=$2
  shift 2
  mkdir -p "$folder/chronyx"
  start_web "$scheme" "$folder" 0 "$@"
  start_simulator "$linux_bin" "$folder" 12 40 --once
}

# wait_for_file FILE SECONDS: true once FILE exists and is not empty (bounded).
wait_for_file() {
  for _ in $(seq $(($2 * 10))); do
    [ -s "$1" ] && return 0
    sleep 0.1
  done
  return 1
}

# wait_for_count FILE PATTERN COUNT SECONDS: true once FILE has COUNT lines matching PATTERN (bounded).
wait_for_count() {
  for _ in $(seq $(($4 * 10))); do
    [ "$(grep -cE "$2" "$1" 2>/dev/null)" -ge "$3" ] && return 0
    sleep 0.1
  done
  return 1
}

# no_password_in FILE: the race's password is nowhere in FILE.
no_password_in() { ! grep -q secret "$1"; }

# wait_gone FILE SECONDS: true once FILE is gone (bounded).
wait_gone() {
  for _ in $(seq $(($2 * 10))); do
    [ -e "$1" ] || return 0
    sleep 0.1
  done
  return 1
}

# point_station SCHEME FOLDER: the station's settings at this race's services (the password kept).
point_station() {
  sed -i -e "s#^URL=.*#URL=$1://127.0.0.1:$web_port/#" \
    -e "s#^Dir=.*#Dir=$(windows_path "$2/chronyx" | sed 's/\\/\\\\/g')#" "$station/orvana_ruru.ini"
  printf '{ "feedPort": %s }\n' "$feed_port" > "$station/options.json"
}

# race_with SCHEME FOLDER [OPTION...]: a new station folder and one race of
# both heats (the options go to the receiver).
race_with() {
  start_services "$@"
  station=$(new_station "$2")
  write_station_settings "$station" "$(windows_path "$2/chronyx")" "$web_port" secret 1
  point_station "$1" "$2"
  start_wine_station "$station" "$2/station.log" --engine-options options.json
}

wait_race_end() { # waits (bounded) for the simulator to play the race, then for the last documents
  local deadline=$((SECONDS + 300))
  while kill -0 "$sim_pid" 2>/dev/null && [ $SECONDS -lt $deadline ]; do sleep 1; done
  sleep 4
}

summary() { # summary SCHEME: the receiver's summary
  curl -sk "$1://127.0.0.1:$web_port/api/summary"
}

every_kind_arrived() {
  local missing
  missing=$(echo "$json" | jq -r '[ "online", "sync", "startlist", "course", "finish", "result" ]
    - (.documents | to_entries | map(select(.value > 0) | .key)) | join(", ")')
  [ -z "$missing" ] || { say "no documents for: $missing"; return 1; }
}
none_rejected() { [ "$(echo "$json" | jq -r .rejected)" = 0 ]; }
stop_race() {
  stop_wine_station
  kill "$receiver_pid" "$sim_pid" 2>/dev/null || true
  wait "$receiver_pid" "$sim_pid" 2>/dev/null || true
}

step_tests() {
  local status=0 results=build/windows/Testing/results file
  rm -rf "$results" && mkdir -p "$results"
  ctest --preset windows || status=$?
  # A class that failed without a results file never ran: Wine did not start
  # its program (it happens, rarely, while many Wine programs start at once).
  # Those, and only those, are run once more; a class that ran and failed is not.
  local failed=build/windows/Testing/Temporary/LastTestsFailed.log name unstarted=0 ran=0
  if [ "$status" != 0 ] && [ -f "$failed" ]; then
    while IFS=: read -r _ name; do
      if [ -f "$results/$name.txt" ]; then ran=1; else unstarted=1; say "$name: its program did not start"; fi
    done < "$failed"
    if [ "$unstarted" = 1 ] && [ "$ran" = 0 ]; then
      say "running the classes whose program did not start once more"
      status=0
      ctest --preset windows --rerun-failed || status=$?
    fi
  fi
  # Qt Test writes each class's results to a file there (cmake/OrvanaTesting.cmake):
  # what failed is shown, since the programs' own output does not reach ctest.
  for file in "$results"/*.txt; do
    [ -f "$file" ] && grep -q '^FAIL!' "$file" || continue
    say "$(basename "$file" .txt):"
    grep -A4 '^FAIL!' "$file" | sed 's/^/    /'
  done
  check "the test programs under Wine" test "$status" = 0
}

step_race() {
  local folder="$work/race" prefix_folder="$PWD/build/windows/wineprefix-check"
  wine_prefix "$prefix_folder"
  rm -rf "$wine_localappdata/Orvana Ruru"
  race_with http "$folder"
  wait_race_end
  import -window root "$folder/window.png" 2>/dev/null || true
  json=$(summary http)
  echo "$json" | jq -c '{documents, rejected}'
  check "race over HTTP: every kind of document arrived" every_kind_arrived
  check "race over HTTP: none rejected" none_rejected
  check "race over HTTP: the window's picture saved" test -s "$folder/window.png"
  stop_race
  local code
  code=$(sed -n '/^\[Code\]/,/^\[/s/^Value=//p' "$station/orvana_ruru.ini" | tr -d '\r')
  check "the password stored protected by the Windows program" \
    test "$code" != "$(printf '%s' secret | od -An -tx1 | tr -d ' \n')"
  check "the log file in %LOCALAPPDATA%" test -s "$(station_log)"
  check "no outbox file while nothing waits" test ! -e "$wine_localappdata/Orvana Ruru/outbox.json"
  # The protected password read back: the same station, started again for a new race.
  start_services http "$folder/again"
  point_station http "$folder/again"
  start_wine_station "$station" "$folder/again/station.log" --engine-options options.json
  wait_race_end
  json=$(summary http)
  check "the protected password read back: every kind of document accepted" every_kind_arrived
  check "the protected password read back: none rejected" none_rejected
  stop_race
  # The service away during a race: what the station made waits in the
  # outbox, is kept when the station ends, and goes after its next start
  # once the service is back.
  local outage="$folder/outage" outbox="$wine_localappdata/Orvana Ruru/outbox.json" port
  start_services http "$outage"
  port=$web_port
  kill "$receiver_pid" && wait "$receiver_pid" 2>/dev/null || true
  point_station http "$outage"
  start_wine_station "$station" "$outage/station.log" --engine-options options.json
  check "service away: the documents wait in %LOCALAPPDATA%\\Orvana Ruru\\outbox.json" wait_for_file "$outbox" 60
  wait_race_end
  stop_wine_station
  check "service away: the outbox file kept when the station ended" test -s "$outbox"
  check "service away: the outbox file holds no password" no_password_in "$outbox"
  start_web http "$outage" "$port"
  start_wine_station "$station" "$outage/station-again.log" --engine-options options.json
  check "service back: what waited is delivered after the restart" wait_gone "$outbox" 60
  json=$(summary http)
  echo "$json" | jq -c '{documents, rejected}'
  check "service back: the race's last result list arrived" \
    test "$(echo "$json" | jq '.documents.result')" -ge 1
  check "service back: none rejected" none_rejected
  stop_race
}

step_https() {
  local folder="$work/https"
  mkdir -p "$work/tls"
  (cd "$work/tls" &&
    openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj "/CN=Orvana test CA" \
      -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null &&
    openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj "/CN=127.0.0.1" 2>/dev/null &&
    printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\nextendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n' > ext &&
    openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 \
      -extfile ext 2>/dev/null)
  wine_prefix "$PWD/build/windows/wineprefix-check"
  local trust=build/windows/bin/trust_root.exe ca
  ca=$(windows_path "$work/tls/ca.pem")
  wine "$trust" remove "$ca"
  # Not trusted: refused, nothing published, the operator told why. Wine's
  # Schannel does not check a server's certificate against the root store by
  # itself (Windows does); the station's own trusted roots (a CA file, which
  # Schannel checks with the Windows chain engine under Wine too) show the
  # refusal here: another CA than the receiver's.
  (cd "$work/tls" && openssl req -x509 -newkey rsa:2048 -nodes -keyout other.key -out other.pem -days 2 \
    -subj "/CN=Another CA" 2>/dev/null)
  rm -rf "$wine_localappdata/Orvana Ruru"
  start_services https "$folder/untrusted"
  station=$(new_station "$folder/untrusted")
  write_station_settings "$station" "$(windows_path "$folder/untrusted/chronyx")" "$web_port" secret 1
  point_station https "$folder/untrusted"
  sed -i "s#^URL=.*#URL=https://localhost:$web_port/#" "$station/orvana_ruru.ini"
  jq -n --argjson port "$feed_port" --arg ca "$(windows_path "$work/tls/other.pem")" \
    '{feedPort: $port, caBundle: $ca}' > "$station/options.json"
  start_wine_station "$station" "$folder/untrusted/station.log" --engine-options options.json
  wait_for_line "$(station_log)" 'certificate|TLS|SSL' 60 >/dev/null || true
  sleep 3
  json=$(summary https)
  check "HTTPS with an untrusted CA: nothing accepted" \
    test "$(echo "$json" | jq '[.documents[]] | add // 0')" = 0
  check "HTTPS with an untrusted CA: the reason logged" grep -qiE 'certificate|TLS|SSL' "$(station_log)"
  stop_race
  # Trusted in the Wine prefix's root store: the race is published.
  wine "$trust" add "$ca"
  rm -rf "$wine_localappdata/Orvana Ruru"
  race_with https "$folder/trusted"
  wait_race_end
  json=$(summary https)
  echo "$json" | jq -c '{documents, rejected}'
  check "race over HTTPS, CA trusted: every kind of document arrived" every_kind_arrived
  check "race over HTTPS, CA trusted: none rejected" none_rejected
  stop_race
  wine "$trust" remove "$ca"
}

# The station's run record (the supervisor's, %LOCALAPPDATA%\Orvana Ruru\instances).
run_record() { ls "$wine_localappdata/Orvana Ruru/instances/"*.run 2>/dev/null | head -1; }
# The Windows process id of the running station, from its run record.
station_process() { sed -n 's/^pid //p' "$(run_record)" 2>/dev/null | tr -d '\r'; }
# supervisor_gone FOLDER SECONDS: true once no supervisor of the station in FOLDER runs (bounded;
# Wine's processes show their program's path).
supervisor_gone() {
  for _ in $(seq $(($2 * 10))); do
    pgrep -f "$(basename "$1").orvana_supervisor.exe" >/dev/null || return 0
    sleep 0.1
  done
  return 1
}
# record_says STATE SECONDS: true once the run record says STATE (bounded).
record_says() {
  for _ in $(seq $(($2 * 10))); do
    grep -q "^state $1" "$(run_record)" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}
starts_in() { grep -cE 'orvana.app: Orvana Ruru [0-9.]+ starts' "$1" 2>/dev/null || true; }

# The computer goes to sleep while the timing PC and the service are away;
# they come back, and the station, waiting 30 s between its tries of each, is
# told that the computer woke up: both are tried again within 2 s.
step_wake() {
  local folder="$work/wake" port feed log connects
  wine_prefix "$PWD/build/windows/wineprefix-check"
  rm -rf "$wine_localappdata/Orvana Ruru"
  mkdir -p "$folder/chronyx"
  start_web http "$folder" 0
  port=$web_port
  kill "$receiver_pid" && wait "$receiver_pid" 2>/dev/null || true
  start_simulator "$linux_bin" "$folder" 12 200 --loop
  feed=$feed_port
  station=$(new_station "$folder")
  write_station_settings "$station" "$(windows_path "$folder/chronyx")" "$port" secret 1
  printf '\n[Settings]\nLanguage=cs\n' >> "$station/orvana_ruru.ini"
  printf '{ "feedPort": %s, "reconnectIntervalMs": 30000, "retryFirstMs": 30000, "retryMaxMs": 30000 }\n' \
    "$feed" > "$station/options.json"
  log=$(station_log)
  start_wine_station "$station" "$folder/station.log" --engine-options options.json
  check "wake: the documents wait for the service, 30 s between tries" wait_for_line "$log" 'cannot be reached' 90
  kill "$sim_pid" && wait "$sim_pid" 2>/dev/null || true
  check "wake: the link waits for the timing PC, 30 s between tries" \
    wait_for_line "$log" 'ended the link|link to the timing PC failed' 30
  # Both are back; only the pauses keep the station from them.
  start_web http "$folder" "$port"
  "$linux_bin/timing_pc_sim" --dir "$folder/chronyx" --port "$feed" --competitors 12 --seed 7 --tick-ms 200 --loop \
    > "$folder/simulator-again.log" 2>&1 &
  sim_pid=$!
  pids+=($sim_pid)
  wait_for_line "$folder/simulator-again.log" 'listening on' 20 >/dev/null
  connects=$(grep -c 'connected to the timing PC' "$log" || true)
  wine build/windows/bin/power_message.exe suspend >/dev/null
  sleep 2
  wine build/windows/bin/power_message.exe resume >/dev/null
  check "wake: the journal says the computer woke up" wait_for_line "$log" 'Počítač se probudil po [0-9]+ s spánku' 2
  check "wake: the link to the timing PC made again within 2 s" \
    wait_for_count "$log" 'connected to the timing PC' $((connects + 1)) 2
  check "wake: what waited is delivered within 2 s" wait_for_line "$log" 'accepts documents again' 2
  stop_race
}

# Ended abnormally, the station is started again by its supervisor and
# delivers what waited; closed normally it is not; crashing again and again
# it leaves its minidumps and stays down after the fourth crash.
step_supervise() {
  local folder="$work/supervise" log outbox pid starts logs
  wine_prefix "$PWD/build/windows/wineprefix-check"
  rm -rf "$wine_localappdata/Orvana Ruru"
  log=$(station_log)
  logs=$(dirname "$log")
  outbox="$wine_localappdata/Orvana Ruru/outbox.json"
  mkdir -p "$folder/chronyx"
  start_web http "$folder" 0 --rehearse-faults
  start_simulator "$linux_bin" "$folder" 12 200 --loop
  station=$(new_station "$folder")
  write_station_settings "$station" "$(windows_path "$folder/chronyx")" "$web_port" secret 1
  printf '\n[Settings]\nLanguage=cs\n' >> "$station/orvana_ruru.ini"
  printf '{ "feedPort": %s }\n' "$feed_port" > "$station/options.json"
  start_wine_station "$station" "$folder/station.log" --engine-options options.json
  check "supervise: the supervisor watches the station" wait_for_line "$log" 'the supervisor watches the station' 60
  curl -s -d 503 "http://127.0.0.1:$web_port/api/fault" >/dev/null
  check "supervise: documents wait in the outbox" wait_for_file "$outbox" 30
  pid=$(station_process)
  starts=$(starts_in "$log")
  wine taskkill /f /pid "$pid" >/dev/null 2>&1 # TerminateProcess
  check "supervise: ended by TerminateProcess, running again within 3 s" \
    wait_for_count "$log" 'orvana.app: Orvana Ruru [0-9.]+ starts' $((starts + 1)) 3
  check "supervise: the journal says it ended unexpectedly and was started again" \
    wait_for_line "$log" 'Stanice se neočekávaně ukončila v [0-9:]+ a byla znovu spuštěna' 10
  curl -s -d up "http://127.0.0.1:$web_port/api/fault" >/dev/null
  check "supervise: what waited is delivered after the start" wait_gone "$outbox" 60
  # Closed as the operator closes it: nothing starts it again, the supervisor ends.
  starts=$(starts_in "$log")
  wine taskkill /pid "$(station_process)" >/dev/null 2>&1 # WM_CLOSE
  check "supervise: closed normally, the run record is gone" wait_gone "$(run_record)" 30
  check "supervise: closed normally, the supervisor ended" supervisor_gone "$station" 10
  check "supervise: closed normally, not started again" test "$(starts_in "$log")" = "$starts"
  stop_wine_station
  # Killed again and again: the fourth end within 10 minutes is not followed by a start.
  starts=$(starts_in "$log")
  start_wine_station "$station" "$folder/station-kills.log" --engine-options options.json
  wait_for_count "$log" 'the supervisor watches the station' 2 60 >/dev/null || true
  local kill
  for kill in 1 2 3; do
    record_says running 30 || true
    wine taskkill /f /pid "$(station_process)" >/dev/null 2>&1
    wait_for_count "$log" 'orvana.app: Orvana Ruru [0-9.]+ starts' $((starts + 1 + kill)) 10 || true
  done
  check "supervise: started again after each of three ends" test "$(starts_in "$log")" = $((starts + 4))
  record_says running 30 || true
  wine taskkill /f /pid "$(station_process)" >/dev/null 2>&1
  check "supervise: the fourth end in 10 minutes is not followed by a start" record_says gave-up 10
  check "supervise: the supervisor ended after the fourth end" supervisor_gone "$station" 10
  check "supervise: nothing started after the fourth end" test "$(starts_in "$log")" = $((starts + 4))
  start_wine_station "$station" "$folder/station-by-hand.log" --engine-options options.json
  check "supervise: the next start says the station was not started again" \
    wait_for_line "$log" 'a znovu spuštěna nebyla: za 10 min to bylo už 4×' 60
  stop_wine_station
  # A crash: its minidump beside the log files, the newest kept, and the station started again.
  local old dump real=0
  for old in 1 2 3 4 5; do printf 'MDMP old' > "$logs/orvana_ruru-2020010$old-000000-1.dmp"; done
  starts=$(starts_in "$log")
  printf '{ "feedPort": %s, "crashAfterMs": 3000 }\n' "$feed_port" > "$station/options.json"
  start_wine_station "$station" "$folder/station-crash.log" --engine-options options.json
  wait_for_count "$log" 'orvana.app: Orvana Ruru [0-9.]+ starts' $((starts + 1)) 60 >/dev/null || true
  # The start after the crash does not crash again. (Wine's dbghelp takes the best part of a minute
  # to write the dump that Windows writes in a moment.)
  printf '{ "feedPort": %s }\n' "$feed_port" > "$station/options.json"
  check "supervise: started again after a crash" \
    wait_for_count "$log" 'orvana.app: Orvana Ruru [0-9.]+ starts' $((starts + 2)) 180
  for dump in "$logs"/orvana_ruru-*.dmp; do
    [ "$(head -c 4 "$dump")" = MDMP ] && [ "$(stat -c %s "$dump")" -gt 10000 ] && real=$((real + 1))
  done
  check "supervise: the crash left its minidump in the log folder" test "$real" = 1
  check "supervise: the newest minidumps kept, the oldest removed" \
    test "$(ls "$logs"/*.dmp | wc -l)" = 4 -a ! -e "$logs/orvana_ruru-20200101-000000-1.dmp"
  stop_race
}

# png_size FILE: "<width>x<height>" of a PNG picture.
png_size() { python3 -c "import struct,sys;d=open(sys.argv[1],'rb').read(24);print('%dx%d'%struct.unpack('>II',d[16:24]))" "$1"; }

# The window with Windows' scaling at 125 % and 150 %, in both languages, with
# everything a laptop's race day adds to it: its pictures, and the layout check.
step_scaling() {
  local folder="$work/scaling" percent dpi language picture status
  mkdir -p "$folder"
  wine_prefix "$PWD/build/windows/wineprefix-check"
  for percent in 125 150; do
    dpi=$((96 * percent / 100))
    wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
    for language in cs en; do
      picture="$folder/window-$percent-$language.png"
      status=0
      timeout 300 wine build/windows/bin/window_snapshot.exe -platform windows:fontengine=freetype \
        --language "$language" --race --state laptop --check-layout "$picture" > "$folder/$percent-$language.log" 2>&1 ||
        status=$?
      grep '^layout' "$folder/$percent-$language.log" || true
      check "scaling $percent % ($language): nothing cut off or overlapping" test "$status" = 0
      check "scaling $percent % ($language): the picture is the whole window at that scale" \
        test "$(png_size "$picture")" = "$(((361 * percent + 50) / 100))x$(((617 * percent + 50) / 100))"
    done
  done
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 96 /f >/dev/null 2>&1
}

step_update() {
  local folder="$work/update"
  mkdir -p "$folder/keys" "$folder/next"
  wine_prefix "$PWD/build/windows/wineprefix-check"
  rm -rf "$wine_localappdata/Orvana Ruru"
  minisign -G -W -p "$folder/keys/test.pub" -s "$folder/keys/test.key" >/dev/null
  # The next version: this build, its program stamped one version higher.
  cp -r "$dist/." "$folder/next/"
  cp build/windows/bin/next/orvana_ruru.exe "$folder/next/orvana_ruru.exe"
  local version
  version=$(sed -n 's/^project([^)]*VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt | head -1)
  local next_version="${version%.*}.$((${version##*.} + 1))"
  race_with http "$folder" --rehearse-faults
  stop_wine_station
  kill "$sim_pid" 2>/dev/null || true
  tools/make_update.sh -k "$folder/keys/test.key" -p "$folder/keys/test.pub" -v "$next_version" \
    -o "$folder/updates" "$folder/next" > "$folder/updates/version.txt" 2>"$folder/make_update.log"
  printf '\n[Update]\nPublicKey=%s\n' "$(sed -n 2p "$folder/keys/test.pub")" >> "$station/orvana_ruru.ini"
  # A simulator that stays, so that the station has its feed during the update.
  start_simulator "$linux_bin" "$folder" 12 200 --loop
  printf '{ "feedPort": %s }\n' "$feed_port" > "$station/options.json"
  local log
  log=$(station_log)
  : > "$log" 2>/dev/null || true
  start_wine_station "$station" "$folder/station-update.log" --engine-options options.json
  wait_for_line "$log" 'update offered' 90 || true
  # The service refuses documents for now: they wait in the outbox across the update.
  local outbox="$wine_localappdata/Orvana Ruru/outbox.json"
  curl -s -d 503 "http://127.0.0.1:$web_port/api/fault" >/dev/null
  check "self-update: documents wait in the outbox before it" wait_for_file "$outbox" 30
  local ini_before
  ini_before=$(md5sum < "$station/orvana_ruru.ini")
  # The operator's click on the update button (at its place in the window).
  local window
  window=$(xdotool search --onlyvisible --name "^Orvana RURU" | head -1)
  xdotool mousemove --window "$window" 220 16 click 1
  check "self-update: the new version started" wait_for_line "$log" "Orvana Ruru $next_version starts" 180
  check "self-update: the settings file kept" test "$(md5sum < "$station/orvana_ruru.ini")" = "$ini_before"
  check "self-update: the new version read the outbox" \
    wait_for_line "$log" 'document\(s\) from the outbox file wait' 30
  curl -s -d up "http://127.0.0.1:$web_port/api/fault" >/dev/null
  check "self-update: the new version delivered what waited" wait_gone "$outbox" 60
  check "self-update: the old files are gone" \
    test -z "$(find "$station" -name '*.orvana-old' -o -name Temp -o -name Update.zip)"
  check "self-update: the hand-over's report logged" grep -q "hand-over: installed" "$log"
  wine_stop_all_stations
  kill "$receiver_pid" "$sim_pid" 2>/dev/null || true
}

# The updated station is a process the hand-over started, not $station_pid.
wine_stop_all_stations() {
  timeout 20 wine taskkill /im orvana_ruru.exe >/dev/null 2>&1 || true
  sleep 2
  wineserver -k 2>/dev/null || true
}

# loopback_settings FOLDER: a settings file that keeps a started station on this
# machine (no timing PC and no web service answer there).
loopback_settings() {
  printf '[Chronyx]\nIP=127.0.0.1\n\n[WEB]\nURL=http://127.0.0.1:9/\n' > "$1/orvana_ruru.ini"
}

step_release() {
  local folder="$work/release"
  mkdir -p "$folder"
  bash tools/make_release.sh -o "$folder" "$dist" > "$folder/make_release.log" 2>&1 ||
    { cat "$folder/make_release.log"; check "make_release.sh" false; return; }
  local zip installer symbols
  zip=$(ls "$folder"/OrvanaRuru-*-win64.zip | head -1)
  installer=$(ls "$folder"/OrvanaRuru-*-win64-setup.exe | head -1)
  symbols=$(ls "$folder"/OrvanaRuru-*-win64-symbols.zip | head -1)
  # What ships is stripped: the zip, the installer and the update archive at
  # most 14 MB; the debug information is in the symbols archive beside them.
  minisign -G -W -p "$folder/release.pub" -s "$folder/release.key" >/dev/null
  tools/make_update.sh -k "$folder/release.key" -o "$folder" "$dist" > /dev/null 2>"$folder/make_update.log"
  local size
  for size in "$zip" "$installer" "$folder/Update.zip"; do
    say "$(basename "$size"): $(stat -c %s "$size") bytes"
    check "release: $(basename "$size") at most 14 MB" test "$(stat -c %s "$size")" -le 14000000
  done
  say "unpacked: $(du -sb "$dist" | cut -f1) bytes; symbols: $(stat -c %s "$symbols") bytes"
  check "release: the programs and DLLs shipped have no debug sections" \
    bash -c "! x86_64-w64-mingw32-objdump -h '$dist'/*.exe '$dist'/*.dll | grep -q '\\.debug_info'"
  check "release: the symbols archive holds the station's debug information" \
    bash -c "unzip -l '$symbols' | grep -q 'orvana_ruru.exe.debug'"
  check "release: the supervisor ships in the zip and the update archive" \
    bash -c "unzip -l '$zip' | grep -q orvana_supervisor.exe && unzip -l '$folder/Update.zip' | grep -q orvana_supervisor.exe"
  wine_prefix "$PWD/build/windows/wineprefix-release"
  # The portable zip: unpacked into a folder with Czech letters and started.
  local portable="$folder/Přenosná stanice Žďár"
  mkdir -p "$portable"
  (cd "$portable" && unzip -q "$zip")
  local log
  log=$(station_log)
  rm -f "$log"
  loopback_settings "$portable"
  start_wine_station "$portable" "$folder/portable.log"
  check "release zip: unpacked and started" wait_for_line "$log" 'Orvana Ruru [0-9.]+ starts' 60
  stop_wine_station
  # The installer: silent install for the user, start, uninstall keeping the settings file.
  local target="$wine_localappdata/Programs/Orvana Ruru"
  timeout 120 wine "$installer" /S >/dev/null 2>&1
  check "installer: installed" test -f "$target/orvana_ruru.exe"
  rm -f "$log"
  loopback_settings "$target"
  start_wine_station "$target" "$folder/installed.log"
  check "installer: the installed station started" wait_for_line "$log" 'Orvana Ruru [0-9.]+ starts' 60
  stop_wine_station
  timeout 120 wine "$target/uninstall.exe" /S >/dev/null 2>&1
  for _ in $(seq 100); do [ -f "$target/orvana_ruru.exe" ] || break; sleep 0.2; done
  check "uninstall: the program removed" test ! -f "$target/orvana_ruru.exe"
  check "uninstall: the settings file kept" test -f "$target/orvana_ruru.ini"
}

for step in "${steps[@]}"; do
  step_started=$SECONDS
  "step_$step"
  say "$step took $((SECONDS - step_started)) s"
done
say "the Windows part took $((SECONDS - started)) s"
echo "windows: $passed passed, $failed failed"
[ "$failed" = 0 ]
