#!/usr/bin/env bash
# The installer under Wine: packaging/windows/installer.nsi made with makensis
# from a station folder, installed silently for the user (no administrator
# rights) into %LOCALAPPDATA%\Programs\Orvana Ruru, then uninstalled, which
# keeps the operator's settings file.
#   installer_test.sh <installer.nsi> <station folder> <version>
set -euo pipefail
nsi=$1 station=$2 version=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

makensis -V2 "-DVERSION=$version" "-DSOURCE=$station" "-DOUTFILE=$work/setup.exe" "$nsi"
timeout 120 wine "$work/setup.exe" /S
folder=$(echo "$WINEPREFIX"/drive_c/users/*/AppData/Local/Programs/"Orvana Ruru")
for file in orvana_ruru.exe standin.dll uninstall.exe; do
  [ -f "$folder/$file" ] || { echo "installer_test: $file was not installed in $folder"; exit 1; }
done
cmp "$station/orvana_ruru.exe" "$folder/orvana_ruru.exe"
printf '[ID]\r\nUser=1\r\n' > "$folder/orvana_ruru.ini"

timeout 120 wine "$folder/uninstall.exe" /S
# The uninstaller runs from a copy of itself and ends before its work is done.
for _ in $(seq 100); do
  [ -f "$folder/orvana_ruru.exe" ] || break
  sleep 0.1
done
[ ! -f "$folder/orvana_ruru.exe" ] || { echo "installer_test: the program was not uninstalled"; exit 1; }
[ -f "$folder/orvana_ruru.ini" ] || { echo "installer_test: the settings file was removed"; exit 1; }
rm -rf "$folder"
echo "installer_test: installed into and uninstalled from $folder"
