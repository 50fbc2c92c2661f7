# The whole station for 64-bit Windows with mingw-w64 (preset windows): Qt and
# the other libraries come from the prefix that scripts/windows-deps.sh builds
# from Debian's source packages; Qt's build tools (moc, uic, rcc, lrelease) are
# Debian's own of the same Qt version. The programs use the compiler's runtime
# DLLs, which are deployed beside them like Qt's.
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
set(CMAKE_EXE_LINKER_FLAGS_INIT "")

if(NOT ORVANA_WINDOWS_DEPS)
  if(DEFINED ENV{ORVANA_WINDOWS_DEPS})
    set(ORVANA_WINDOWS_DEPS "$ENV{ORVANA_WINDOWS_DEPS}")
  else()
    execute_process(COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/../scripts/windows-deps.sh --print-prefix
      OUTPUT_VARIABLE ORVANA_WINDOWS_DEPS OUTPUT_STRIP_TRAILING_WHITESPACE)
  endif()
endif()
if(NOT EXISTS "${ORVANA_WINDOWS_DEPS}/.complete")
  message(FATAL_ERROR "The Windows libraries are not built (${ORVANA_WINDOWS_DEPS}): run bash scripts/windows-deps.sh")
endif()
set(ORVANA_WINDOWS_DEPS "${ORVANA_WINDOWS_DEPS}" CACHE PATH "The prefix of scripts/windows-deps.sh")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ORVANA_WINDOWS_DEPS)

list(PREPEND CMAKE_FIND_ROOT_PATH "${ORVANA_WINDOWS_DEPS}")
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(QT_HOST_PATH /usr)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)
