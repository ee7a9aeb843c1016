# Checks that the build's own checks stay cheap and the fuzz build keeps
# building as the README writes it:
# - the build (BUILD, its "all") does not parse every batched source on its
#   own (kelo_source_check is built by hand);
# - the fuzz build, configured as the README says (with CLANG), compiles the
#   libraries in the same batches as the build, so that a file leaning on an
#   include of an earlier file of its batch does not break it.
#
#   cmake -DSOURCE=<source folder> -DBUILD=<build folder> [-DCLANG=<clang++>] -P check-build-checks.cmake

cmake_minimum_required(VERSION 3.25)

if(NOT IS_DIRECTORY "${SOURCE}" OR NOT EXISTS "${BUILD}/build.ninja")
  message(FATAL_ERROR "usage: cmake -DSOURCE=<source folder> -DBUILD=<Ninja build folder> [-DCLANG=<clang++>] "
                      "-P check-build-checks.cmake")
endif()

set(failures 0)

file(STRINGS "${BUILD}/build.ninja" all REGEX "^build all: phony ")
if(all MATCHES "source_check")
  message("The build parses every batched source on its own: kelo_source_check is part of \"all\".")
  math(EXPR failures "${failures} + 1")
endif()

if(CLANG)
  get_filename_component(dir "${CLANG}" DIRECTORY)
  find_program(cc NAMES clang HINTS "${dir}" NO_DEFAULT_PATH)
  if(NOT cc)
    set(cc clang)
  endif()
  set(fuzz "${BUILD}/fuzz-layout-check")
  file(REMOVE_RECURSE "${fuzz}")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env CC=${cc} CXX=${CLANG} CCACHE_DISABLE=1
            ${CMAKE_COMMAND} -S "${SOURCE}" -B "${fuzz}" -G Ninja -DKELO_FUZZ=ON -DKELO_TESTS=OFF -DKELO_BENCH=OFF
    RESULT_VARIABLE configured OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT configured EQUAL 0)
    message("The fuzz build does not configure:\n${out}")
    math(EXPR failures "${failures} + 1")
  else()
    file(STRINGS "${fuzz}/build.ninja" objects REGEX "^build CMakeFiles/kelo_pixelmap\\.dir/[^:]*\\.o: ")
    list(FILTER objects INCLUDE REGEX "/Unity/unity_")
    if(NOT objects)
      message("The fuzz build compiles the libraries file by file, not in the build's batches.")
      math(EXPR failures "${failures} + 1")
    endif()
  endif()
  file(REMOVE_RECURSE "${fuzz}")
endif()

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} finding(s)")
endif()
message("The build's checks leave the per-file parse to kelo_source_check; the fuzz build compiles the batches.")
