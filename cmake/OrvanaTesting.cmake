# orvana_add_test(<area> SOURCES <files...> LIBS <targets...>
#                 [APPLICATION widgets|gui|core] [TIMEOUT <s>] [LABELS <l...>])
# The one test program of an area, test_<area>. Each of its tst_ files
# registers a Qt Test class with ORVANA_TEST_CLASS (tests/support/testmain.h);
# the shared main creates the application object APPLICATION names (a
# QApplication for programs that show widgets, a QGuiApplication, or by default
# a QCoreApplication) and runs the classes it is asked for.
#
# Each class is a test of its own, test_<area>.<Class> (the program started
# with the class name), so that ctest's jobs share the load class by class.
# The classes are read from the sources at configure time; a change of a
# source re-runs the configure, so a class added later is never left out.
# TIMEOUT must cover the longest class (300 s unless given). Every test runs
# on Qt's offscreen platform, with the sanitizer settings of the project; in the
# Windows build (mingw-w64) under Wine.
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

  set(classes "")
  foreach(source IN LISTS T_SOURCES)
    get_filename_component(path ${source} ABSOLUTE)
    if(path MATCHES "\\.cpp$")
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${path})
      file(STRINGS ${path} registrations REGEX "^ORVANA_TEST_CLASS\\(")
      foreach(registration IN LISTS registrations)
        string(REGEX REPLACE "^ORVANA_TEST_CLASS\\(([A-Za-z0-9_]+)\\).*" "\\1" class "${registration}")
        list(APPEND classes ${class})
      endforeach()
    endif()
  endforeach()
  if(NOT classes)
    message(FATAL_ERROR "orvana_add_test(${area}): no ORVANA_TEST_CLASS in its sources")
  endif()
  foreach(class IN LISTS classes)
    if(MINGW)
      # Under Wine the program's standard output does not reach ctest: the
      # results go to a file of their own (through Wine's drive Z:, the root),
      # which scripts/windows-check.sh shows when a class fails.
      file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/Testing/results")
      add_test(NAME ${name}.${class} COMMAND ${name} ${class}
               -o "Z:${CMAKE_BINARY_DIR}/Testing/results/${name}.${class}.txt,txt")
    else()
      add_test(NAME ${name}.${class} COMMAND ${name} ${class})
    endif()
    set_tests_properties(${name}.${class} PROPERTIES
      TIMEOUT ${T_TIMEOUT}
      LABELS "${T_LABELS}"
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=detect_leaks=1:abort_on_error=1;LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/cmake/lsan.supp:print_suppressions=0;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1;ORVANA_TEST_SOURCE_DIR=${CMAKE_SOURCE_DIR};ORVANA_TEST_BINARY_DIR=${CMAKE_BINARY_DIR}")
    if(MINGW)
      # Under Wine (the preset's emulator), in the Wine prefix of the build (tests/wine).
      set_property(TEST ${name}.${class} APPEND PROPERTY ENVIRONMENT ${ORVANA_WINE_ENVIRONMENT})
      set_tests_properties(${name}.${class} PROPERTIES FIXTURES_REQUIRED wine)
    endif()
  endforeach()
endfunction()

# The Wine prefix of the Windows build (preset windows), made by the fixture
# "wine" of tests/wine; no display: the tests run on Qt's offscreen platform.
# Wine keeps the QT_ variables of the Linux side from Windows programs (they
# would mislead a Windows Qt) and hands on WINEQT_... as QT_...: without it
# the test programs would take the Windows platform plugin.
set(ORVANA_WINE_ENVIRONMENT
  "WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix" "WINEDEBUG=-all" "WINEDLLOVERRIDES=mscoree,mshtml=" "DISPLAY="
  "WINEQT_QPA_PLATFORM=offscreen")
