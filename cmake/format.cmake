# Formats the project's C++ files in place; run by the `format` target:
#   cmake -DCLANG_FORMAT=<clang-format> -DSOURCE_DIR=<source tree> -P format.cmake
# The files are those git knows (tracked, and new ones not ignored) under src,
# tests, tools and bench; outside a git checkout, every such file there.
set(areas src tests tools bench)
find_program(GIT_PROGRAM git)
set(listed 1)
if(GIT_PROGRAM)
  execute_process(
    COMMAND ${GIT_PROGRAM} ls-files --cached --others --exclude-standard -- ${areas}
    WORKING_DIRECTORY ${SOURCE_DIR}
    OUTPUT_VARIABLE git_files
    RESULT_VARIABLE listed
    ERROR_QUIET)
endif()
set(files "")
if(listed EQUAL 0)
  string(REPLACE "\n" ";" git_files "${git_files}")
  foreach(file IN LISTS git_files)
    # A file deleted but not yet committed is still listed.
    if(file MATCHES "\\.(h|cpp)$" AND EXISTS ${SOURCE_DIR}/${file})
      list(APPEND files ${file})
    endif()
  endforeach()
else()
  foreach(area IN LISTS areas)
    file(GLOB_RECURSE found RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/${area}/*.h ${SOURCE_DIR}/${area}/*.cpp)
    list(APPEND files ${found})
  endforeach()
endif()
list(REMOVE_DUPLICATES files)
list(LENGTH files count)
if(count EQUAL 0)
  message(FATAL_ERROR "format: no C++ files found under ${SOURCE_DIR}")
endif()

function(format_batch)
  if(ARGN)
    execute_process(COMMAND ${CLANG_FORMAT} -i --style=file ${ARGN} WORKING_DIRECTORY ${SOURCE_DIR}
                    RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "format: clang-format failed")
    endif()
  endif()
endfunction()

# In batches, to keep every command line short.
set(batch "")
foreach(file IN LISTS files)
  list(APPEND batch ${file})
  list(LENGTH batch size)
  if(size EQUAL 40)
    format_batch(${batch})
    set(batch "")
  endif()
endforeach()
format_batch(${batch})
message(STATUS "format: ${count} files formatted")
