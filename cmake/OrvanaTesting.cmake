# orvana_add_test(<name> SOURCES <files...> LIBS <targets...> [TIMEOUT <s>] [LABELS <l...>])
# One test program per area. Every test runs on Qt's offscreen platform with the
# sanitizer settings of the project, and finds the source and the build tree in
# ORVANA_TEST_SOURCE_DIR and ORVANA_TEST_BINARY_DIR; it makes its own temporary
# folders for what it writes.
function(orvana_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE orvana::options orvana::testsupport Qt6::Test ${T_LIBS})
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    TIMEOUT ${T_TIMEOUT}
    LABELS "${T_LABELS}"
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=detect_leaks=1:abort_on_error=1;LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/cmake/lsan.supp:print_suppressions=0;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1;ORVANA_TEST_SOURCE_DIR=${CMAKE_SOURCE_DIR};ORVANA_TEST_BINARY_DIR=${CMAKE_BINARY_DIR}")
endfunction()
