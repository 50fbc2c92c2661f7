#!/usr/bin/env bash
# Takes a picture of the live results page with headless Chromium.
#
# Without -u it starts a receiver of its own on a free loopback port, posts the
# sample race of tools/receiver/sample/ to it (as the station would, user ID
# 123) and photographs that page; with -u it photographs a page that is
# already running (for example the demo race's).
set -euo pipefail

usage() {
    cat >&2 <<'EOF'
Usage: screenshot.sh [-b <build folder>] [-o <png file>] [-s <width>x<height>] [-u <page address>]

  -b  build folder holding bin/live_receiver (default: build)
  -o  picture to write (default: docs/live-page.png)
  -s  window size in CSS pixels (default: 420x1800, a phone held upright)
  -u  photograph this page instead of the sample race
EOF
    exit 2
}

fail() {
    echo "screenshot.sh: $*" >&2
    exit 1
}

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$root/build"
output="$root/docs/live-page.png"
size="420x1800"
url=""
while getopts "b:o:s:u:h" option; do
    case "$option" in
        b) build="$OPTARG" ;;
        o) output="$OPTARG" ;;
        s) size="$OPTARG" ;;
        u) url="$OPTARG" ;;
        *) usage ;;
    esac
done
shift $((OPTIND - 1))
[ $# -eq 0 ] || usage
[[ "$size" =~ ^[0-9]+x[0-9]+$ ]] || fail "not a size: $size"

browser="$(command -v chromium || command -v chromium-browser || true)"
[ -n "$browser" ] || fail "Chromium is not installed (Debian: apt-get install chromium)"

work="$(mktemp -d)"
receiver_pid=""
cleanup() {
    if [ -n "$receiver_pid" ]; then
        kill "$receiver_pid" 2>/dev/null || true
        wait "$receiver_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

if [ -z "$url" ]; then
    receiver="$build/bin/live_receiver"
    [ -x "$receiver" ] || fail "no $receiver; build the target live_receiver first"
    command -v curl >/dev/null || fail "curl is not installed"
    "$receiver" --password ukazka --port 0 >"$work/receiver.out" 2>"$work/receiver.err" &
    receiver_pid=$!
    port=""
    for _ in $(seq 1 100); do
        port="$(sed -n 's/^port \([0-9][0-9]*\)$/\1/p' "$work/receiver.out")"
        [ -n "$port" ] && break
        kill -0 "$receiver_pid" 2>/dev/null || fail "the receiver ended: $(cat "$work/receiver.err")"
        sleep 0.1
    done
    [ -n "$port" ] || fail "the receiver did not start"
    base="http://127.0.0.1:$port"
    for endpoint in online startlist course finish result Message; do
        curl -fsS -o /dev/null -H 'Content-Type: application/json' \
            --data-binary "@$root/tools/receiver/sample/$endpoint.json" "$base/123/$endpoint" ||
            fail "the receiver refused the sample $endpoint document"
    done
    url="$base/live/123"
fi

mkdir -p "$(dirname "$output")"
timeout 120 "$browser" --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
    --disable-background-networking --disable-component-update --disable-sync --disable-dev-shm-usage \
    --hide-scrollbars --user-data-dir="$work/profile" --window-size="${size/x/,}" \
    --virtual-time-budget=3000 --screenshot="$output" "$url" >"$work/browser.log" 2>&1 ||
    fail "Chromium failed: $(tail -n 5 "$work/browser.log")"
[ -s "$output" ] || fail "Chromium wrote no picture"
echo "$output"
