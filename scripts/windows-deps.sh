#!/usr/bin/env bash
# Builds the libraries of the Windows station with mingw-w64 from Debian's own
# source packages (apt-get source): Qt base (Core, Gui, Widgets, Network, Test,
# the Windows platform plugin and style, Schannel for TLS), Qt's Czech
# translations, libcurl with Schannel, SQLite, libsodium, libzip, fmt, spdlog,
# SQLiteCpp and the header-only libraries.
#
# Each part is built once into a folder of its own named by a hash of its
# recipe (the function below that builds it, the Debian source version and the
# compiler settings), so a change to one recipe rebuilds that part alone. The
# prefix the build uses is put together from the parts (hard links) in a folder
# named by the hash of all of them:
#   ${ORVANA_WINDOWS_DEPS_CACHE:-~/.cache/orvana-windows-deps}/<hash>
# A run with every part present only checks and takes seconds.
#
#   bash scripts/windows-deps.sh                 build what is missing, print the prefix last
#   bash scripts/windows-deps.sh --print-prefix  print the prefix the build would use, build nothing
#   bash scripts/windows-deps.sh --check         exit 0 when that prefix is complete
#   bash scripts/windows-deps.sh --status        which parts are built
#   bash scripts/windows-deps.sh --part NAME...  build only these parts (when changing a recipe)
set -euo pipefail
cd "$(dirname "$0")/.."

cache=${ORVANA_WINDOWS_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/orvana-windows-deps}
jobs=${ORVANA_WINDOWS_DEPS_JOBS:-$(nproc)}
triple=x86_64-w64-mingw32

# The Debian source versions (bookworm); the hashes include them.
qtbase_src="qt6-base=6.4.2+dfsg-10"
qttranslations_src="qt6-translations-l10n=6.4.2-1"
curl_src="curl=7.88.1-10+deb12u15"
sqlite_src="sqlite3=3.40.1-2+deb12u2"
sodium_src="libsodium=1.0.18-1+deb12u1"
libzip_src="libzip=1.7.3-1"
fmt_src="fmtlib=9.1.0+ds1-2"
spdlog_src="spdlog=1:1.10.0+ds-0.4"
sqlitecpp_src="sqlitecpp=3.2.1-1"
json_src="nlohmann-json3=3.11.2-2"
httplib_src="cpp-httplib=0.11.4+ds-1+deb12u1"
openssl_src="openssl=3.0.20-1~deb12u2"

# The order is the build order; a part may use the parts before it.
# openssl is for the tests' HTTPS servers only; the station uses Schannel.
parts=(qtbase qttranslations curl sqlite sodium libzip fmt spdlog sqlitecpp openssl headers)

log() { printf '[windows-deps %s] %s\n' "$(date -u +%H:%M:%S)" "$*"; }

# ---------------------------------------------------------------- helpers

# The cross toolchain for CMake; the parts built so far are where libraries are found.
toolchain_text() {
  cat <<EOF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER $triple-gcc-posix)
set(CMAKE_CXX_COMPILER $triple-g++-posix)
set(CMAKE_RC_COMPILER $triple-windres)
set(CMAKE_FIND_ROOT_PATH /usr/$triple \${ORVANA_DEPS_PARTS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
EOF
}

# install_build_tools: the Debian packages the recipes need (also in scripts/setup.sh's list).
install_build_tools() {
  local needed=(dpkg-dev cmake ninja-build autoconf automake libtool make xz-utils
    g++-mingw-w64-x86-64-posix libz-mingw-w64-dev qt6-base-dev qt6-base-dev-tools qt6-l10n-tools
    libsimpleini-dev tcl perl) missing=()
  for p in "${needed[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    log "installing ${missing[*]}"
    local sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo
    DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=900 install -y -q --no-install-recommends "${missing[@]}"
  fi
}

# ensure_deb_src: apt-get source needs a deb-src entry for the running release;
# one is added beside each binary entry of Debian's sources file when none exists.
ensure_deb_src() {
  if grep -rqsE '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    return
  fi
  local sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo
  local src=/etc/apt/sources.list.d/debian.sources
  if [ -f "$src" ]; then
    log "adding deb-src entries of $src"
    sed -E 's/^Types:[[:space:]]*deb$/Types: deb-src/' "$src" | $sudo tee /etc/apt/sources.list.d/orvana-deb-src.sources >/dev/null
  elif [ -f /etc/apt/sources.list ]; then
    log "adding deb-src lines of /etc/apt/sources.list"
    sed -nE 's/^deb (.*)/deb-src \1/p' /etc/apt/sources.list | $sudo tee /etc/apt/sources.list.d/orvana-deb-src.list >/dev/null
  else
    echo "windows-deps: no Debian sources entry found to add deb-src to" >&2; exit 1
  fi
  $sudo apt-get -o DPkg::Lock::Timeout=900 update -q
}

# fetch PACKAGE=VERSION: unpacks Debian's source package (with Debian's patches)
# into the current folder and changes into it. Downloads are kept; apt checks
# them against the archive's checksums and fetches only what is missing.
fetch() {
  local spec=$1 pkg=${1%%=*}
  mkdir -p "$cache/downloads/$pkg"
  (cd "$cache/downloads/$pkg" && apt-get source -q -q --download-only --only-source "$spec" 2>&1 |
    grep -v "unsandboxed as root" >&2 || true)
  local dsc
  dsc=$(ls "$cache/downloads/$pkg"/*_"${spec#*=}".dsc 2>/dev/null | head -1) || true
  dsc=${dsc:-$(ls "$cache/downloads/$pkg"/*.dsc | head -1)}
  dpkg-source --no-check -x "$dsc" src >/dev/null
  cd src
}

# cmake_part ARGS: configures and builds the CMake project in the current
# folder for Windows and installs it into $out.
cmake_part() {
  cmake -S . -B _build -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DORVANA_DEPS_PARTS="$deps_path" \
    -DCMAKE_PREFIX_PATH="$deps_path" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$out" "$@" >configure.log ||
    { tail -40 configure.log >&2; return 1; }
  ninja -C _build -j "$jobs" >build.log || { tail -40 build.log >&2; return 1; }
  ninja -C _build install >/dev/null
}

# ---------------------------------------------------------------- recipes
# Each runs in an empty folder, puts its files into $out; $deps_path lists the
# parts built before it (a CMake list).

recipe_qtbase() {
  # A build that an earlier run left unfinished (stopped at CI's deadline)
  # goes on where it stopped: Qt is most of the time of this script.
  if [ -f src/_build/build.ninja ]; then
    cd src
  else
    configure_qtbase
  fi
  ninja -C _build -j "$jobs" >build.log || { tail -60 build.log >&2; return 1; }
  ninja -C _build install >/dev/null
}

# Unpacks Qt base and configures its build in src/_build.
configure_qtbase() {
  fetch "$qtbase_src"
  # Without Direct2D, Qt Gui leaves out its DirectWrite font database, but the
  # Windows platform plugin still refers to it (it is only used on request,
  # -platform windows:fontengine=directwrite): the plugin asks for both.
  sed -i 's/^#if QT_CONFIG(directwrite3)$/#if QT_CONFIG(directwrite3) \&\& QT_CONFIG(direct2d)/' \
    src/plugins/platforms/windows/qwindowsintegration.cpp
  # Host tools (moc, rcc, uic) are Debian's own of the same version.
  cmake -S . -B _build -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DORVANA_DEPS_PARTS="" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DQT_QMAKE_TARGET_MKSPEC=win32-g++ -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON \
    -DCMAKE_INSTALL_PREFIX="$out" -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
    -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_png=OFF \
    -DFEATURE_system_jpeg=OFF -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF \
    -DFEATURE_schannel=ON -DFEATURE_openssl=OFF -DINPUT_openssl=no \
    -DINPUT_opengl=no -DFEATURE_opengl=OFF -DFEATURE_vulkan=OFF -DFEATURE_direct2d=OFF \
    -DFEATURE_tabletevent=OFF -DFEATURE_dbus=OFF -DFEATURE_icu=OFF -DFEATURE_sql=OFF \
    -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF \
    -DFEATURE_jpeg=OFF -DFEATURE_gif=OFF -DFEATURE_tuiotouch=OFF -DFEATURE_testlib=ON \
    >configure.log || { tail -60 configure.log >&2; return 1; }
  touch ../.resumable
}

# Qt's own texts of its standard dialogs and messages in Czech (English, the
# source language, needs none). The source package's tarball is not in the
# archive (it answers 404): the compiled file comes from Debian's build of
# that same source, the architecture-independent qt6-translations-l10n.
recipe_qttranslations() {
  apt-get download -q -q "$qttranslations_src" 2>&1 | grep -v "unsandboxed as root" >&2 || true
  dpkg-deb -x qt6-translations-l10n_*.deb unpacked
  mkdir -p "$out/translations"
  cp unpacked/usr/share/qt6/translations/qtbase_cs.qm "$out/translations/"
}

recipe_curl() {
  fetch "$curl_src"
  cmake_part -DBUILD_SHARED_LIBS=ON -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF \
    -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_ZLIB=ON -DCURL_DISABLE_LDAP=ON \
    -DUSE_LIBIDN2=OFF -DUSE_NGHTTP2=OFF -DCURL_USE_LIBSSH2=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF \
    -DENABLE_UNICODE=ON -DENABLE_MANUAL=OFF
}

# The amalgamation, made with this machine's tools (the package's configure
# script cannot tell the host from the build machine when cross-compiling) and
# compiled into a DLL by hand.
recipe_sqlite() {
  fetch "$sqlite_src"
  local flags=(-O2 -DSQLITE_THREADSAFE=1 -DSQLITE_ENABLE_COLUMN_METADATA
    "-DSQLITE_API=__declspec(dllexport)")
  if [ ! -f sqlite3.c ]; then
    mkdir -p _amal
    (cd _amal && ../configure >configure.log && make sqlite3.c >build.log) ||
      { tail -20 _amal/configure.log _amal/build.log >&2; return 1; }
    cp _amal/sqlite3.c _amal/sqlite3.h _amal/sqlite3ext.h .
  fi
  mkdir -p "$out/bin" "$out/lib" "$out/include"
  $triple-gcc-posix "${flags[@]}" -shared -o "$out/bin/libsqlite3-0.dll" sqlite3.c \
    -Wl,--out-implib,"$out/lib/libsqlite3.dll.a"
  cp sqlite3.h sqlite3ext.h "$out/include/"
}

recipe_sodium() {
  fetch "$sodium_src"
  [ -x configure ] || autoreconf -fi >/dev/null 2>&1
  # No stack protector: on mingw it would need one more runtime DLL.
  ./configure --host=$triple --prefix="$out" --disable-static --enable-shared --disable-ssp \
    CC=$triple-gcc-posix >configure.log || { tail -40 configure.log >&2; return 1; }
  make -j "$jobs" >build.log || { tail -40 build.log >&2; return 1; }
  make install >/dev/null
}

recipe_libzip() {
  fetch "$libzip_src"
  cmake_part -DBUILD_SHARED_LIBS=ON -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF \
    -DENABLE_OPENSSL=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF -DENABLE_COMMONCRYPTO=OFF \
    -DENABLE_WINDOWS_CRYPTO=ON -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF
}

recipe_fmt() {
  fetch "$fmt_src"
  cmake_part -DBUILD_SHARED_LIBS=ON -DFMT_TEST=OFF -DFMT_DOC=OFF
}

recipe_spdlog() {
  fetch "$spdlog_src"
  cmake_part -DSPDLOG_BUILD_SHARED=ON -DSPDLOG_FMT_EXTERNAL=ON -DSPDLOG_BUILD_EXAMPLE=OFF \
    -DSPDLOG_BUILD_TESTS=OFF -DSPDLOG_BUILD_BENCH=OFF -DSPDLOG_WCHAR_FILENAMES=OFF
}

recipe_sqlitecpp() {
  fetch "$sqlitecpp_src"
  cmake_part -DSQLITECPP_INTERNAL_SQLITE=OFF -DSQLITECPP_RUN_CPPLINT=OFF -DSQLITECPP_RUN_CPPCHECK=OFF \
    -DSQLITECPP_BUILD_TESTS=OFF -DSQLITECPP_BUILD_EXAMPLES=OFF -DBUILD_SHARED_LIBS=OFF
}

# The test programs' HTTPS servers and certificates (never shipped).
recipe_openssl() {
  fetch "$openssl_src"
  ./Configure mingw64 --cross-compile-prefix=$triple- CC=gcc-posix --prefix="$out" --libdir=lib \
    shared no-tests no-module no-legacy >configure.log || { tail -40 configure.log >&2; return 1; }
  make -j "$jobs" build_libs >build.log 2>&1 || { tail -40 build.log >&2; return 1; }
  make install_dev >/dev/null
}

# nlohmann-json and cpp-httplib (for the tests, with TLS through OpenSSL) from
# their source packages; SimpleIni is one header whose source package is not
# in the archive: Debian's -dev package has it.
recipe_headers() {
  (fetch "$json_src" && cmake_part -DJSON_BuildTests=OFF -DJSON_Install=ON)
  rm -rf src
  (fetch "$httplib_src" && cmake_part -DHTTPLIB_REQUIRE_OPENSSL=ON -DHTTPLIB_USE_ZLIB_IF_AVAILABLE=OFF \
    -DHTTPLIB_USE_BROTLI_IF_AVAILABLE=OFF -DOPENSSL_ROOT_DIR="${deps_path##*;}")
  install -D -m 644 /usr/include/SimpleIni.h "$out/include/SimpleIni.h"
}

# ---------------------------------------------------------------- driver

# What each part builds against besides the mingw system (its hash includes theirs).
declare -A part_deps=([spdlog]=fmt [sqlitecpp]=sqlite [headers]=openssl)
declare -A part_hash
hash_of() { sha256sum | cut -c1-16; }
all=""
for p in "${parts[@]}"; do
  src_var="${p}_src"
  helpers="toolchain_text"
  if [ "$p" = qtbase ]; then helpers="$helpers configure_qtbase"; else helpers="$helpers cmake_part"; fi
  part_hash[$p]=$( { declare -f "recipe_$p" $helpers; echo "${!src_var:-}"
    [ "$p" != headers ] || echo "$json_src $httplib_src"
    for d in ${part_deps[$p]:-}; do echo "${part_hash[$d]}"; done; } | hash_of)
  all="$all ${part_hash[$p]}"
done
prefix_hash=$(echo "$all" | hash_of)
prefix="$cache/$prefix_hash"

case "${1:-}" in
  --print-prefix) echo "$prefix"; exit 0 ;;
  --check) [ -f "$prefix/.complete" ]; exit ;;
  --status)
    for p in "${parts[@]}"; do
      part="$cache/parts/$p-${part_hash[$p]}"
      if [ -f "$part/.done" ]; then echo "$p: present ($part)"; else echo "$p: missing ($part)"; fi
    done
    exit 0 ;;
esac

if [ -f "$prefix/.complete" ]; then
  log "prefix ready: $prefix"
  echo "$prefix"
  exit 0
fi

# --part NAME [NAME...]: build just these parts (those they use must be there).
only=()
if [ "${1:-}" = --part ]; then
  shift
  only=("$@")
fi

started=$(date +%s)
install_build_tools
ensure_deb_src
mkdir -p "$cache/parts" "$cache/build"
toolchain="$cache/build/toolchain-$prefix_hash.cmake"
toolchain_text > "$toolchain"

deps_path=""
for p in "${parts[@]}"; do
  part="$cache/parts/$p-${part_hash[$p]}"
  if [ ${#only[@]} -gt 0 ] && [[ " ${only[*]} " != *" $p "* ]]; then
    [ -f "$part/.done" ] && deps_path="${deps_path:+$deps_path;}$part"
    continue
  fi
  if [ -f "$part/.done" ]; then
    log "$p: present ($part)"
  else
    step_start=$(date +%s)
    log "$p: building"
    work="$cache/build/$p-${part_hash[$p]}"
    if [ -f "$work/.resumable" ]; then
      log "$p: going on with the build an earlier run left in $work"
    else
      rm -rf "$work" && mkdir -p "$work"
    fi
    rm -rf "$part.tmp"
    out="$part.tmp"
    mkdir -p "$out"
    set +e
    (set -e; cd "$work"; "recipe_$p")
    status=$?
    set -e
    if [ "$status" != 0 ]; then
      log "$p: FAILED (build folder kept: $work)"
      exit 1
    fi
    rm -rf "$part" && mv "$part.tmp" "$part"
    # The parts' CMake files name their own folder; the prefix is put together later.
    touch "$part/.done"
    rm -rf "$work"
    log "$p: done in $(( ($(date +%s) - step_start) / 60 )) min $(( ($(date +%s) - step_start) % 60 )) s"
  fi
  deps_path="${deps_path:+$deps_path;}$part"
done

if [ ${#only[@]} -gt 0 ]; then
  exit 0
fi
log "putting the prefix together: $prefix"
rm -rf "$prefix.tmp" && mkdir -p "$prefix.tmp"
for p in "${parts[@]}"; do
  cp -al "$cache/parts/$p-${part_hash[$p]}/." "$prefix.tmp/"
done
rm -f "$prefix.tmp/.done"
# The mingw zlib that libcurl and libzip link against, beside their DLLs.
cp /usr/$triple/lib/zlib1.dll "$prefix.tmp/bin/" 2>/dev/null || true
touch "$prefix.tmp/.complete"
rm -rf "$prefix" && mv "$prefix.tmp" "$prefix"
log "all done in $(( ($(date +%s) - started) / 60 )) min $(( ($(date +%s) - started) % 60 )) s"
echo "$prefix"
