#!/usr/bin/env bash
# Sets up the machine, builds the station and starts it.
# Without a display the station runs on Qt's offscreen platform.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target orvana_ruru
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  export QT_QPA_PLATFORM=offscreen
  echo "run: no display found, the station runs on Qt's offscreen platform (stop it with Ctrl+C)"
fi
echo "run: starting build/release/bin/orvana_ruru (its settings file: build/release/bin/orvana_ruru.ini)"
exec build/release/bin/orvana_ruru
