#!/usr/bin/env bash
# Makes the release artefacts of the Windows station from its deployed folder
# (cmake --install build/windows --prefix build/windows/dist, or the MSVC
# build's): the portable zip "OrvanaRuru-<version>-win64.zip" (unpack into a
# folder the user can write and start orvana_ruru.exe) and the installer
# "OrvanaRuru-<version>-win64-setup.exe" (NSIS, packaging/windows/installer.nsi)
# and, beside them, "OrvanaRuru-<version>-win64-symbols.zip": the debug
# information the deployed programs and DLLs were stripped of (the folder
# "symbols" beside the deployed one, as cmake --install leaves it), for
# reading a minidump of a crash. Only the zip and the installer go to the
# race PCs.
#
#   tools/make_release.sh [-v <version>] [-o <output folder>] [-s <symbols folder>] <deployed folder>
#
# The version defaults to the project version of CMakeLists.txt. The folder must
# hold orvana_ruru.exe; a settings file in it (orvana_ruru.ini) is never packed.
set -euo pipefail

usage() {
    sed -n '2,15p' "$0" >&2
    exit 2
}
fail() {
    echo "make_release.sh: $*" >&2
    exit 1
}

project_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
version=""
out_dir="."
symbols=""
while getopts "v:o:s:h" option; do
    case "$option" in
        v) version="$OPTARG" ;;
        o) out_dir="$OPTARG" ;;
        s) symbols="$OPTARG" ;;
        *) usage ;;
    esac
done
shift $((OPTIND - 1))
[ $# -eq 1 ] || usage
station="$(cd "$1" && pwd)" || fail "no deployed folder: $1"
[ -f "$station/orvana_ruru.exe" ] || fail "no orvana_ruru.exe in $station"
command -v zip >/dev/null || fail "zip is not installed"
command -v makensis >/dev/null || fail "makensis (NSIS) is not installed"
if [ -z "$version" ]; then
    version="$(sed -n 's/^project([^)]*VERSION \([0-9.]*\).*/\1/p' "$project_root/CMakeLists.txt" | head -n 1)"
fi
[[ "$version" =~ ^[0-9]+(\.[0-9]+){3}$ ]] || fail "not a four-part version: '$version'"

mkdir -p "$out_dir"
out_dir="$(cd "$out_dir" && pwd)"
zip_file="$out_dir/OrvanaRuru-$version-win64.zip"
setup_file="$out_dir/OrvanaRuru-$version-win64-setup.exe"
symbols_file="$out_dir/OrvanaRuru-$version-win64-symbols.zip"
rm -f "$zip_file" "$setup_file" "$symbols_file"
[ -n "$symbols" ] || symbols="$station/../symbols"

# The zip holds the folder's content at its top level, as the station runs from it.
(cd "$station" && zip -q -X -9 -r "$zip_file" . -x orvana_ruru.ini -x '*.log' -x 'Temp/*')
makensis -V2 "-DVERSION=$version" "-DSOURCE=$station" "-DOUTFILE=$setup_file" \
    "$project_root/packaging/windows/installer.nsi" >&2

if [ -d "$symbols" ]; then
    (cd "$symbols" && zip -q -X -9 -r "$symbols_file" .)
else
    echo "make_release.sh: warning: no symbols folder ($symbols): no symbols archive" >&2
fi

echo "$zip_file"
echo "$setup_file"
[ ! -f "$symbols_file" ] || echo "$symbols_file"
