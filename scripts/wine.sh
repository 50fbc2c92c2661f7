# Shared by the scripts that run the Windows station under Wine (the demo's
# --windows, scripts/windows-check.sh): a Wine prefix, a virtual display, the
# station's deployed folder and its start. Source it after scripts/common.sh;
# it expects `set -euo pipefail`.

# wine_prefix FOLDER: uses (and makes once, bounded) the Wine prefix FOLDER.
wine_prefix() {
  export WINEPREFIX=$1 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    timeout 180 wineboot --init >/dev/null 2>&1 || { echo "wine: the prefix $WINEPREFIX could not be made" >&2; return 1; }
  fi
  # The Windows user's own folders, as the station finds them.
  local user
  user=$(ls "$WINEPREFIX/drive_c/users" | grep -vx Public | head -1)
  wine_localappdata="$WINEPREFIX/drive_c/users/$user/AppData/Local"
}

# wine_display: a virtual display (Xvfb) for the station's window, large
# enough for it at 150 %; its number in $DISPLAY.
wine_display() {
  local n
  for n in $(seq 91 120); do
    [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    pids+=($!)
    export DISPLAY=":$n"
    for _ in $(seq 50); do
      xdpyinfo >/dev/null 2>&1 && return 0
      sleep 0.1
    done
  done
  echo "wine: no virtual display could be started" >&2
  return 1
}

# windows_path PATH: the Windows form of a path of this machine (Z:\...).
windows_path() { winepath -w "$1" 2>/dev/null; }

# start_wine_station FOLDER LOG [ARGUMENTS...]: starts FOLDER/orvana_ruru.exe
# under Wine in that folder; its process id is left in $station_pid.
# The window draws its text with Qt's FreeType font engine here: Wine's GDI
# reports font metrics that put an entry's text above its box (the entries
# look empty), which Windows does not (docs/windows.md, "Where Wine differs from
# Windows").
start_wine_station() {
  local folder=$1 log=$2
  shift 2
  (cd "$folder" && exec wine ./orvana_ruru.exe -platform windows:fontengine=freetype "$@") > "$log" 2>&1 &
  station_pid=$!
  pids+=($station_pid)
}

# stop_wine_station: asks the station to end as closing its window does
# (taskkill without /f sends WM_CLOSE), then ends what is left of it.
stop_wine_station() {
  timeout 20 wine taskkill /im orvana_ruru.exe >/dev/null 2>&1 || true
  for _ in $(seq 100); do
    kill -0 "$station_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill "$station_pid" 2>/dev/null || true
  wineserver -k 2>/dev/null || true
  wait "$station_pid" 2>/dev/null || true
}

# station_log: the station's log file in the Windows user's local application data.
station_log() { echo "$wine_localappdata/Orvana Ruru/logs/orvana_ruru.log"; }
