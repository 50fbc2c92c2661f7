# Windows programs carry a version resource made from the project version
# (the station reads its own version from it, platform::ProgramFileVersion)
# and a manifest: run as the invoking user (asInvoker, no elevation prompt),
# Windows 10 and 11 as the supported systems, UTF-8 as the process's ANSI code
# page, per-monitor DPI awareness.
#
#   orvana_windows_resources(<target> DESCRIPTION <text> [VERSION <a.b.c.d>])
#
# Does nothing off Windows. With MSVC the manifest goes to the linker (which
# merges it with its own); other toolchains (mingw-w64) get it as a resource.
if(WIN32)
  enable_language(RC)
endif()

function(orvana_windows_resources target)
  if(NOT WIN32)
    return()
  endif()
  cmake_parse_arguments(R "" "DESCRIPTION;VERSION" "" ${ARGN})
  if(R_VERSION)
    # Another version than the project's: only for this target's resource.
    set(PROJECT_VERSION ${R_VERSION})
    string(REPLACE "." ";" parts ${R_VERSION})
    list(GET parts 0 PROJECT_VERSION_MAJOR)
    list(GET parts 1 PROJECT_VERSION_MINOR)
    list(GET parts 2 PROJECT_VERSION_PATCH)
    list(GET parts 3 PROJECT_VERSION_TWEAK)
  endif()
  get_target_property(name ${target} OUTPUT_NAME)
  if(NOT name)
    set(name ${target})
  endif()
  set(ORVANA_RC_NAME ${name})
  set(ORVANA_RC_DESCRIPTION "${R_DESCRIPTION}")
  set(manifest ${CMAKE_CURRENT_BINARY_DIR}/${target}.manifest)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/windows/orvana.manifest.in ${manifest} @ONLY)
  if(MSVC)
    set(ORVANA_RC_MANIFEST "")
    target_sources(${target} PRIVATE ${manifest})
  else()
    file(TO_CMAKE_PATH "${manifest}" manifest_path)
    set(ORVANA_RC_MANIFEST "1 24 \"${manifest_path}\"")
  endif()
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/windows/orvana.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()
