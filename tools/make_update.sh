#!/usr/bin/env bash
# Builds the update archive "Update.zip" from a built station and signs it
# with minisign, then prints the version line to publish as the answer of
# "file.php?get_version".
#
# The archive holds, at its top level, the station's executable
# (orvana_ruru.exe or orvana_ruru), the hand-over program (orvana_update.exe or
# orvana_update), the supervisor (orvana_supervisor.exe or orvana_supervisor), "info.htm" and its English twin "info_en.htm" with every
# local file the pages refer to
# (src="..." and href="..." that name a file of the station folder), for a
# Windows station deployed with DLLs every DLL beside the program, the folders
# of Qt's plugins and translations and "qt.conf", and any further files or
# folders given after the station folder.
set -euo pipefail

usage() {
    cat >&2 <<'EOF'
Usage: make_update.sh -k <secret key> [-p <public key>] [-v <version>] [-o <output folder>]
                      [-t <trusted comment>] <station folder> [file or folder ...]

  -k  minisign secret key that signs the archive
  -p  minisign public key: check the new signature with it
  -v  the version the archive holds (default: the project version of CMakeLists.txt)
  -o  where Update.zip and Update.zip.minisig are written (default: .)
  -t  trusted comment of the signature (default: program, version, file, UTC time)

Prints the version line "<version>;<size in bytes>;on".
EOF
    exit 2
}

fail() {
    echo "make_update.sh: $*" >&2
    exit 1
}

secret_key=""
public_key=""
version=""
out_dir="."
comment=""
while getopts "k:p:v:o:t:h" option; do
    case "$option" in
        k) secret_key="$OPTARG" ;;
        p) public_key="$OPTARG" ;;
        v) version="$OPTARG" ;;
        o) out_dir="$OPTARG" ;;
        t) comment="$OPTARG" ;;
        *) usage ;;
    esac
done
shift $((OPTIND - 1))
[ $# -ge 1 ] || usage
[ -n "$secret_key" ] || usage
station="$1"
shift

command -v minisign >/dev/null || fail "minisign is not installed"
command -v zip >/dev/null || fail "zip is not installed"
[ -d "$station" ] || fail "no station folder: $station"
[ -f "$secret_key" ] || fail "no secret key: $secret_key"

if [ -f "$station/orvana_ruru.exe" ] && [ -f "$station/orvana_ruru" ]; then
    fail "the station folder holds both orvana_ruru.exe and orvana_ruru; keep the one to publish"
elif [ -f "$station/orvana_ruru.exe" ]; then
    executable="orvana_ruru.exe"
elif [ -f "$station/orvana_ruru" ]; then
    executable="orvana_ruru"
else
    fail "no executable (orvana_ruru.exe or orvana_ruru) in $station"
fi

if [ -z "$version" ]; then
    project_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
    version="$(sed -n 's/^project([^)]*VERSION \([0-9.]*\).*/\1/p' "$project_root/CMakeLists.txt" | head -n 1)"
fi
[[ "$version" =~ ^[0-9]+(\.[0-9]+)+$ ]] || fail "not a version (numbers joined by '.'): '$version'"

# A name inside the station folder: relative, without "..", no option look-alike.
inside() {
    case "$1" in
        "" | /* | -* | *..* | *:*) return 1 ;;
    esac
    [ -e "$station/$1" ]
}

files=("$executable")
# The info page in Czech and, where there is one, in English, each with the
# local files it refers to.
for page in info.htm info_en.htm; do
    if [ ! -f "$station/$page" ]; then
        [ "$page" = info.htm ] && echo "make_update.sh: warning: no info.htm in $station" >&2
        continue
    fi
    files+=("$page")
    while IFS= read -r reference; do
        reference="${reference#*=\"}"
        reference="${reference%\"}"
        reference="${reference%%[#?]*}"
        if inside "$reference"; then
            files+=("$reference")
        fi
    done < <(grep -oiE '(src|href)="[^"]*"' "$station/$page" || true)
done
# The new version's hand-over program, which puts the update in place.
helper="orvana_update${executable#orvana_ruru}"
if [ -f "$station/$helper" ]; then
    files+=("$helper")
else
    echo "make_update.sh: warning: no $helper in $station: stations hand over with their own" >&2
fi
# The new version's supervisor, which starts it again after a crash.
supervisor="orvana_supervisor${executable#orvana_ruru}"
if [ -f "$station/$supervisor" ]; then
    files+=("$supervisor")
else
    echo "make_update.sh: warning: no $supervisor in $station: the updated station keeps the old one" >&2
fi
# A Windows station deployed with its DLLs (not a static build): the DLLs
# beside the program, the folders holding Qt's plugins and translations, and
# qt.conf. A new program beside the old DLLs of another Qt would not start.
if [ "$executable" = "orvana_ruru.exe" ]; then
    while IFS= read -r -d '' dll; do
        files+=("${dll#"$station"/}")
    done < <(find "$station" -mindepth 1 -maxdepth 1 -type f -iname '*.dll' -print0)
    while IFS= read -r folder; do
        files+=("$folder")
    done < <(find "$station" -mindepth 2 -type f \( -iname '*.dll' -o -iname '*.qm' \) -printf '%P\n' | cut -d/ -f1 | sort -u)
    if [ -f "$station/qt.conf" ]; then
        files+=("qt.conf")
    fi
fi
for extra in "$@"; do
    inside "$extra" || fail "not a file or folder inside $station: $extra"
    files+=("$extra")
done
mapfile -t files < <(printf '%s\n' "${files[@]}" | sort -u)

mkdir -p "$out_dir"
out_dir="$(cd "$out_dir" && pwd)"
archive="$out_dir/Update.zip"
signature="$archive.minisig"
rm -f "$archive" "$signature"

(cd "$station" && zip -q -X -9 -r "$archive" -- "${files[@]}")

if [ -z "$comment" ]; then
    comment="orvana_ruru $version Update.zip $(date -u +%Y-%m-%dT%H:%M:%SZ)"
fi
minisign -S -s "$secret_key" -m "$archive" -x "$signature" -t "$comment" >&2

# The station accepts only prehashed signatures ("ED").
algorithm="$(sed -n 2p "$signature" | base64 -d 2>/dev/null | head -c 2 || true)"
[ "$algorithm" = "ED" ] || fail "minisign did not write a prehashed signature"
if [ -n "$public_key" ]; then
    minisign -V -H -q -p "$public_key" -m "$archive" -x "$signature" >&2 ||
        fail "the signature does not verify with $public_key"
fi

size="$(wc -c <"$archive" | tr -d ' ')"
{
    echo "Update.zip:         $archive (${#files[@]} items: ${files[*]})"
    echo "Update.zip.minisig: $signature"
} >&2
echo "$version;$size;on"
