# orvana_add_test(<area> SOURCES <files...> LIBS <targets...>
#                 [APPLICATION widgets|gui|core] [TIMEOUT <s>] [LABELS <l...>])
# The one test program of an area, test_<area>. Each of its tst_ files
# registers a Qt Test class with ORVANA_TEST_CLASS (tests/support/testmain.h);
# the shared main creates the application object APPLICATION names (a
# QApplication for programs that show widgets, a QGuiApplication, or by default
# a QCoreApplication) and runs every class. TIMEOUT must cover the program's
# longest run (300 s unless given). Every program runs on Qt's offscreen
# platform, with the sanitizer settings of the project; in the Windows build
# (mingw-w64) under Wine.
function(orvana_add_test area)
  cmake_parse_arguments(T "" "TIMEOUT;APPLICATION" "SOURCES;LIBS;LABELS" ${ARGN})
  if(T_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "orvana_add_test(${area}): unknown arguments ${T_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  if(NOT T_APPLICATION)
    set(T_APPLICATION core)
  endif()
  if(NOT T_APPLICATION MATCHES "^(widgets|gui|core)$")
    message(FATAL_ERROR "orvana_add_test(${area}): APPLICATION is widgets, gui or core, not ${T_APPLICATION}")
  endif()
  set(name test_${area})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE orvana::options orvana_testmain_${T_APPLICATION} Qt6::Test ${T_LIBS})
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    TIMEOUT ${T_TIMEOUT}
    LABELS "${T_LABELS}"
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=detect_leaks=1:abort_on_error=1;LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/cmake/lsan.supp:print_suppressions=0;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1;ORVANA_TEST_SOURCE_DIR=${CMAKE_SOURCE_DIR};ORVANA_TEST_BINARY_DIR=${CMAKE_BINARY_DIR}")
  if(MINGW)
    # Under Wine (the preset's emulator), in the Wine prefix of the build (tests/wine).
    set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT ${ORVANA_WINE_ENVIRONMENT})
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine)
  endif()
endfunction()

# The Wine prefix of the Windows build (preset windows), made by the fixture
# "wine" of tests/wine; no display: the tests run on Qt's offscreen platform.
set(ORVANA_WINE_ENVIRONMENT
  "WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix" "WINEDEBUG=-all" "WINEDLLOVERRIDES=mscoree,mshtml=" "DISPLAY=")
