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
#   update    the real self-update to a higher version of this build;
#   release   tools/make_release.sh's zip (unpacked and started) and installer
#             (installed, started, uninstalled keeping the settings file).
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
    race|https|update|release|tests) steps+=("$1") ;;
    -h|--help) sed -n '2,18p' "$0"; exit 0 ;;
    *) echo "windows: unknown argument $1" >&2; exit 2 ;;
  esac
  shift
done
[ ${#steps[@]} -gt 0 ] || steps=(tests race https update release)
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
  local status=0
  ctest --preset windows || status=$?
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
  local zip installer
  zip=$(ls "$folder"/OrvanaRuru-*-win64.zip | head -1)
  installer=$(ls "$folder"/OrvanaRuru-*-win64-setup.exe | head -1)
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
