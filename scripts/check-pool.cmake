# Checks that the program's background work stays off Qt's global thread
# pool: Qt's raster engine splits large fills over that pool and waits for
# them on the main thread, so work queued there holds the window's painting.
# Long work goes to platform/WorkPool.
#
#   cmake -DSOURCE=<folder> -P check-pool.cmake
#
# Prints one line per offending use (QThreadPool::globalInstance, or
# QtConcurrent::run given no pool) and fails when there is any.

cmake_minimum_required(VERSION 3.25)

if(NOT SOURCE OR NOT IS_DIRECTORY "${SOURCE}")
  message(FATAL_ERROR "usage: cmake -DSOURCE=<source folder> -P check-pool.cmake")
endif()
get_filename_component(SOURCE "${SOURCE}" ABSOLUTE)

file(GLOB_RECURSE files "${SOURCE}/*.cpp" "${SOURCE}/*.h")
list(SORT files)
set(count 0)
foreach(path ${files})
  file(STRINGS "${path}" lines REGEX "globalInstance|QtConcurrent::run")
  if(NOT lines)
    continue()
  endif()
  file(RELATIVE_PATH rel "${SOURCE}" "${path}")
  # A call may be split over lines: the text from the name on is read whole.
  file(READ "${path}" text)
  string(REGEX MATCHALL "QThreadPool[ \t\n]*::[ \t\n]*globalInstance" global "${text}")
  string(REGEX MATCHALL "QtConcurrent[ \t\n]*::[ \t\n]*run[ \t\n]*\\([^,);]*" runs "${text}")
  foreach(use ${global})
    message("${rel}: QThreadPool::globalInstance")
    math(EXPR count "${count} + 1")
  endforeach()
  foreach(run ${runs})
    if(NOT run MATCHES "WorkPool::pool\\(")
      string(REGEX REPLACE "[ \t\n]+" " " shown "${run}")
      message("${rel}: ${shown} (no pool given)")
      math(EXPR count "${count} + 1")
    endif()
  endforeach()
endforeach()
if(count GREATER 0)
  message(FATAL_ERROR "${count} use(s) of Qt's global thread pool; run the work on WorkPool")
endif()
message("no use of Qt's global thread pool")
