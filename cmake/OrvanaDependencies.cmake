# The libraries the project builds on, as targets of our own:
#   orvana::sodium   libsodium (update signatures; sealed secrets off Windows)
#   orvana::zip      libzip (update archives)
#   orvana::httplib  cpp-httplib with OpenSSL (test servers, the local receiver)
# On Debian they come through pkg-config. On Windows (vcpkg) through their
# CMake packages, where pkg-config is not there; with mingw-w64 (preset
# windows) from the prefix of scripts/windows-deps.sh, by their files.
# OpenSSL is needed by the test servers' TLS only, never by the station
# (libcurl uses Schannel on Windows).
function(orvana_interface_target name)
  add_library(orvana_dep_${name} INTERFACE)
  add_library(orvana::${name} ALIAS orvana_dep_${name})
  target_link_libraries(orvana_dep_${name} INTERFACE ${ARGN})
endfunction()

if(MINGW)
  find_path(SODIUM_INCLUDE_DIR sodium.h REQUIRED)
  find_library(SODIUM_LIBRARY NAMES sodium libsodium REQUIRED)
  orvana_interface_target(sodium ${SODIUM_LIBRARY})
  target_include_directories(orvana_dep_sodium INTERFACE ${SODIUM_INCLUDE_DIR})
  find_package(libzip CONFIG REQUIRED)
  orvana_interface_target(zip libzip::zip)
elseif(WIN32)
  find_package(unofficial-sodium CONFIG REQUIRED)
  find_package(libzip CONFIG REQUIRED)
  orvana_interface_target(sodium unofficial-sodium::sodium)
  orvana_interface_target(zip libzip::zip)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
  # libzip through pkg-config: its CMake package insists on command-line tools we do not need.
  pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
  orvana_interface_target(sodium PkgConfig::SODIUM)
  orvana_interface_target(zip PkgConfig::LIBZIP)
endif()

# Only the tests, the tools and the benchmarks need these.
macro(orvana_find_test_dependencies)
  find_package(OpenSSL REQUIRED)
  if(WIN32)
    find_package(httplib CONFIG REQUIRED)
    orvana_interface_target(httplib httplib::httplib)
  else()
    pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
    orvana_interface_target(httplib PkgConfig::HTTPLIB)
  endif()
endmacro()
