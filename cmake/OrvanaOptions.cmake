# One interface target carries the language level, the warnings and the strict
# Qt defines; every target of the project links it.
add_library(orvana_options INTERFACE)
add_library(orvana::options ALIAS orvana_options)
target_compile_features(orvana_options INTERFACE cxx_std_20)
target_compile_definitions(orvana_options INTERFACE
  QT_NO_CAST_FROM_ASCII
  QT_NO_CAST_TO_ASCII
  QT_NO_CAST_FROM_BYTEARRAY
  QT_NO_URL_CAST_FROM_STRING
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
  QT_NO_FOREACH
  QT_NO_KEYWORDS
  QT_STRICT_ITERATORS
  ORVANA_VERSION_MAJOR=${PROJECT_VERSION_MAJOR}
  ORVANA_VERSION_MINOR=${PROJECT_VERSION_MINOR}
  ORVANA_VERSION_PATCH=${PROJECT_VERSION_PATCH}
  ORVANA_VERSION_TWEAK=${PROJECT_VERSION_TWEAK})
if(MSVC)
  target_compile_options(orvana_options INTERFACE /W4 /utf-8 /permissive-)
  if(ORVANA_WERROR)
    target_compile_options(orvana_options INTERFACE /WX)
  endif()
else()
  target_compile_options(orvana_options INTERFACE -Wall -Wextra -Wpedantic -Wshadow
    -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Woverloaded-virtual
    -Wimplicit-fallthrough)
  if(ORVANA_WERROR)
    target_compile_options(orvana_options INTERFACE -Werror)
  endif()
endif()

option(ORVANA_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(ORVANA_SANITIZE AND NOT MSVC)
  target_compile_options(orvana_options INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(orvana_options INTERFACE -fsanitize=address,undefined)
endif()

# Fuzzing with libFuzzer (clang only): the project's libraries get the coverage
# hooks and both sanitizers, the fuzz targets in fuzz/ add the fuzzer's own
# main. Undefined behaviour stops the run, so that the fuzzer reports it as a
# crash instead of printing a line and going on.
option(ORVANA_FUZZ "Build the fuzz targets with libFuzzer (clang)" OFF)
if(ORVANA_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "ORVANA_FUZZ needs clang (use the preset 'fuzz')")
  endif()
  target_compile_options(orvana_options INTERFACE
    -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(orvana_options INTERFACE -fsanitize=address,undefined)
endif()
