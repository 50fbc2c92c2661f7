# The `format` target: clang-format -i by the repository's .clang-format over
# every C++ file (*.h, *.cpp) of src, tests, tools and bench. The files are
# listed when the target runs, so files added or moved since the configure
# are included. scripts/check-style.sh checks the same set.
find_program(ORVANA_CLANG_FORMAT NAMES clang-format clang-format-14 DOC "clang-format for the format target")
if(ORVANA_CLANG_FORMAT)
  add_custom_target(format
    COMMAND ${CMAKE_COMMAND} -DCLANG_FORMAT=${ORVANA_CLANG_FORMAT} -DSOURCE_DIR=${CMAKE_SOURCE_DIR}
            -P ${CMAKE_CURRENT_LIST_DIR}/format.cmake
    COMMENT "Formatting the sources with clang-format"
    VERBATIM)
else()
  add_custom_target(format
    COMMAND ${CMAKE_COMMAND} -E echo "format: clang-format was not found (Debian package clang-format)"
    COMMAND ${CMAKE_COMMAND} -E false
    VERBATIM)
endif()
