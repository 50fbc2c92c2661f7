# The runtime of the mingw-w64 build (preset windows) beside the programs: the
# DLLs of Qt and the other libraries from the prefix of scripts/windows-deps.sh,
# the compiler's runtime DLLs, Qt's plugins, Qt's Czech translations and
# qt.conf, which points Qt at them.
#
# Included by the project: orvana_deploy_mingw_runtime() copies everything of
# the prefix into the build's bin folder, so that the programs and the tests
# run from there under Wine; the install step (cmake --install) runs this file
# as a script and puts into <prefix>/bin only what the station loads, every
# program and DLL stripped (what ships, in the zip, the installer and the
# update archive, is a third of the size), and their debug information into
# <prefix>/symbols, the same names with ".debug" (each stripped file names its
# own with a debug link), for reading a minidump of a crash.

# The plugins the station loads: the Windows platform, the native style and
# the TLS backend of Qt Network (Schannel).
set(ORVANA_QT_PLUGINS platforms/qwindows.dll styles/qwindowsvistastyle.dll tls/qschannelbackend.dll)

set(ORVANA_QT_CONF "[Paths]\nPrefix = .\nPlugins = .\nTranslations = translations\n")

function(orvana_deploy_mingw_runtime)
  set(deps "${ORVANA_WINDOWS_DEPS}")
  set(runtime "")
  foreach(dll IN ITEMS libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
      OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
      message(FATAL_ERROR "The compiler's runtime DLL ${dll} was not found")
    endif()
    list(APPEND runtime "${path}")
  endforeach()
  file(GLOB dlls "${deps}/bin/*.dll")
  set(bin ${CMAKE_BINARY_DIR}/bin)
  file(MAKE_DIRECTORY ${bin})
  file(COPY ${dlls} ${runtime} DESTINATION ${bin})
  file(COPY "${deps}/plugins/" DESTINATION ${bin})
  file(COPY "${deps}/translations/qtbase_cs.qm" DESTINATION ${bin}/translations)
  file(WRITE ${bin}/qt.conf "${ORVANA_QT_CONF}")
  # For the install step, which runs this file as a script.
  set(ORVANA_MINGW_RUNTIME "${runtime}" CACHE INTERNAL "")
  install(CODE "
    set(ORVANA_DEPLOY_BUILD_BIN \"${bin}\")
    set(ORVANA_DEPLOY_OBJDUMP \"${CMAKE_OBJDUMP}\")
    set(ORVANA_DEPLOY_OBJCOPY \"${CMAKE_OBJCOPY}\")
    set(ORVANA_DEPLOY_STRIP \"${CMAKE_STRIP}\")
    set(ORVANA_DEPLOY_PROGRAMS \"\$<TARGET_FILE_NAME:orvana_ruru>\")
    include(\"${CMAKE_CURRENT_FUNCTION_LIST_FILE}\")
    orvana_deploy_mingw_install()")
endfunction()

# Install time: the DLLs that the station and the plugins load, found by
# reading their import tables in the build's bin folder, where every DLL of
# the prefix and the compiler's runtime is; Windows' own DLLs are left out.
function(orvana_deploy_mingw_install)
  set(bin "${CMAKE_INSTALL_PREFIX}/bin")
  set(from "${ORVANA_DEPLOY_BUILD_BIN}")
  set(modules "")
  foreach(plugin IN LISTS ORVANA_QT_PLUGINS)
    get_filename_component(folder ${plugin} DIRECTORY)
    file(INSTALL "${from}/${plugin}" DESTINATION "${bin}/${folder}")
    list(APPEND modules "${from}/${plugin}")
  endforeach()
  set(executables "")
  foreach(program IN LISTS ORVANA_DEPLOY_PROGRAMS)
    list(APPEND executables "${from}/${program}")
  endforeach()
  set(CMAKE_GET_RUNTIME_DEPENDENCIES_PLATFORM "windows+pe")
  set(CMAKE_GET_RUNTIME_DEPENDENCIES_TOOL "objdump")
  set(CMAKE_GET_RUNTIME_DEPENDENCIES_COMMAND "${ORVANA_DEPLOY_OBJDUMP}")
  # The names come lower-cased for Windows; this file system tells case, so
  # a name not found as it is (Qt6Core.dll) is looked up in any case, and what
  # it loads in turn is read in the next round.
  file(GLOB present RELATIVE "${from}" "${from}/*.dll")
  set(resolved "")
  set(extra "")
  foreach(round RANGE 3)
    file(GET_RUNTIME_DEPENDENCIES
      EXECUTABLES ${executables}
      MODULES ${modules} ${extra}
      DIRECTORIES "${from}"
      RESOLVED_DEPENDENCIES_VAR found
      UNRESOLVED_DEPENDENCIES_VAR unresolved
      PRE_EXCLUDE_REGEXES "^api-ms-" "^ext-ms-")
    list(APPEND resolved ${found})
    set(added FALSE)
    foreach(name IN LISTS unresolved)
      foreach(file IN LISTS present)
        string(TOLOWER "${file}" lower)
        list(FIND extra "${from}/${file}" known)
        if(lower STREQUAL name AND known EQUAL -1)
          list(APPEND extra "${from}/${file}")
          set(added TRUE)
        endif()
      endforeach()
    endforeach()
    if(NOT added)
      break()
    endif()
  endforeach()
  list(APPEND resolved ${extra})
  list(REMOVE_DUPLICATES resolved)
  # What is not in the prefix nor the compiler's runtime is Windows' own.
  file(INSTALL ${resolved} DESTINATION "${bin}")
  file(INSTALL "${from}/translations/qtbase_cs.qm" DESTINATION "${bin}/translations")
  file(WRITE "${bin}/qt.conf" "[Paths]\nPrefix = .\nPlugins = .\nTranslations = translations\n")
  orvana_deploy_mingw_strip("${bin}" "${CMAKE_INSTALL_PREFIX}/symbols")
endfunction()

# Install time: every program and DLL below `bin` loses its debug sections and
# symbol table; they go to `symbols` first (<name>.debug at the same relative
# place), and the stripped file names its debug file (GNU debug link, with its
# checksum), so that a debugger reading a minidump beside the symbols finds them.
function(orvana_deploy_mingw_strip bin symbols)
  if(NOT ORVANA_DEPLOY_OBJCOPY OR NOT ORVANA_DEPLOY_STRIP)
    message(FATAL_ERROR "objcopy and strip of the mingw-w64 toolchain are needed to deploy")
  endif()
  # A relative prefix (cmake --install --prefix build/...) counts from the working folder.
  get_filename_component(bin "${bin}" ABSOLUTE)
  get_filename_component(symbols "${symbols}" ABSOLUTE)
  file(REMOVE_RECURSE "${symbols}")
  file(GLOB_RECURSE binaries RELATIVE "${bin}" "${bin}/*.exe" "${bin}/*.dll")
  foreach(relative IN LISTS binaries)
    set(file "${bin}/${relative}")
    set(debug "${symbols}/${relative}.debug")
    get_filename_component(folder "${debug}" DIRECTORY)
    file(MAKE_DIRECTORY "${folder}")
    foreach(step IN ITEMS keep strip link)
      if(step STREQUAL keep)
        set(command "${ORVANA_DEPLOY_OBJCOPY}" --only-keep-debug "${file}" "${debug}")
      elseif(step STREQUAL strip)
        set(command "${ORVANA_DEPLOY_STRIP}" --strip-all "${file}")
      else()
        set(command "${ORVANA_DEPLOY_OBJCOPY}" "--add-gnu-debuglink=${debug}" "${file}")
      endif()
      execute_process(COMMAND ${command} RESULT_VARIABLE failed ERROR_VARIABLE why)
      if(failed)
        message(FATAL_ERROR "${step} of ${relative} failed: ${why}")
      endif()
    endforeach()
  endforeach()
endfunction()
