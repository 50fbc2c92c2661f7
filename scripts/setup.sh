#!/usr/bin/env bash
# Installs every Debian package that the build, the tests, the demo and the
# tools need. Safe to run again: when everything is present it only checks.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git ccache
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libgl-dev
  qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools qt6-translations-l10n libspdlog-dev
  libcurl4-openssl-dev libssl-dev openssl ca-certificates
  libsqlitecpp-dev libsqlite3-dev sqlite3
  nlohmann-json3-dev libsimpleini-dev libsodium-dev libzip-dev zip unzip
  libcpp-httplib-dev minisign
  clang-format clang-tidy clang-14 libclang-rt-14-dev
  xvfb xauth fonts-dejavu-core fontconfig
  chromium curl jq
  g++-mingw-w64-x86-64-posix wine64 wine nsis
  xdotool imagemagick x11-utils
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all packages present"
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi
echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
