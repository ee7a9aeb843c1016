# Checks the #include lines under a source folder against the layer table of
# DESIGN.md: a folder may include its own files and folders of lower layers;
# folders on one row (serverlink and hud; the subsystems of layer 7) never
# include each other, and the lowest layers include no Qt Widgets header.
#
#   cmake -DSOURCE=<folder> -P check-layers.cmake
#
# The two largest tabs are split into rooms, listed here lowest first: a room
# includes its own files and lower rooms of its tab, every file of such a tab
# lives in a room, model/ includes no Qt Widgets header, and the tab's
# controller header is included only by the controller's own files (and by
# app, above the tabs); the parts below it reach it through interfaces.
#
# Prints one line per offending include and fails when there is any. Written
# in CMake so that it needs nothing the build does not.

cmake_minimum_required(VERSION 3.25)

if(NOT SOURCE OR NOT IS_DIRECTORY "${SOURCE}")
  message(FATAL_ERROR "usage: cmake -DSOURCE=<source folder> -P check-layers.cmake")
endif()
get_filename_component(SOURCE "${SOURCE}" ABSOLUTE)

set(layer_platform 1)
set(layer_foundation 2)
set(layer_graphics 3)
set(layer_serverlink 4)
set(layer_hud 4)
set(layer_tabbar 5)
set(layer_status 6)
set(layer_settings 7)
set(layer_content 7)
set(layer_outputs 7)
set(layer_imageremap 7)
set(layer_pixelmap 7)
set(layer_app 8)
# Folders whose Qt modules stop at Gui (with OpenGL).
set(no_widgets platform foundation graphics serverlink)
set(widget_headers
    "<(QtWidgets/[A-Za-z]+|QWidget|QApplication|QMenu|QMenuBar|QAction|QMessageBox|QDialog|QMainWindow|QAbstractButton|QPushButton|QLabel|QLineEdit|QComboBox|QScrollArea|QTableView|QTreeView|QStyle[A-Za-z]*|QFileDialog|QOpenGLWidget)>")

set(rooms_pixelmap model camera canvas session tools profiles editor)
set(rooms_outputs model map panel)
set(controller_pixelmap "pixelmap/editor/PixelMapUI.h")
set(controller_files_pixelmap "^pixelmap/editor/PixelMapUI[A-Za-z]*\\.(h|cpp)$")
set(controller_outputs "outputs/panel/KlMixBaseUI.h")
set(controller_files_outputs "^outputs/panel/(KlMixBaseUI[A-Za-z]*|KlMixUI|KlOutputsUI|KlMixPanelAdapter)\\.(h|cpp)$")

set(found 0)
file(GLOB_RECURSE files RELATIVE "${SOURCE}" "${SOURCE}/*.h" "${SOURCE}/*.cpp")
list(SORT files)
foreach(file ${files})
  string(REGEX MATCH "^[^/]+" top "${file}")
  if(NOT DEFINED layer_${top})
    continue()
  endif()
  set(room "")
  if(DEFINED rooms_${top})
    if(file MATCHES "^${top}/([a-z]+)/[^/]+$" AND CMAKE_MATCH_1 IN_LIST rooms_${top})
      set(room "${CMAKE_MATCH_1}")
      list(FIND rooms_${top} "${room}" room_index)
    else()
      message("${file}: not in one of the rooms of ${top} (${rooms_${top}})")
      math(EXPR found "${found} + 1")
    endif()
  endif()
  file(STRINGS "${SOURCE}/${file}" lines REGEX "^[ \t]*#[ \t]*include")
  foreach(line ${lines})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*" "" target "${line}")
    string(STRIP "${target}" target)
    if(target MATCHES "^\"([a-z]+)/")
      set(other "${CMAKE_MATCH_1}")
      if(DEFINED layer_${other} AND NOT other STREQUAL top)
        if(layer_${other} GREATER layer_${top})
          message("${file}: ${top} (layer ${layer_${top}}) includes ${target} from ${other} (layer ${layer_${other}}) above it")
          math(EXPR found "${found} + 1")
        elseif(layer_${other} EQUAL layer_${top})
          message("${file}: ${top} includes ${target} from its sibling ${other}; siblings meet only through interfaces below them")
          math(EXPR found "${found} + 1")
        endif()
      endif()
    endif()
    if(top IN_LIST no_widgets AND target MATCHES "^${widget_headers}")
      message("${file}: ${top} includes the Qt Widgets header ${target}")
      math(EXPR found "${found} + 1")
    endif()
    if(room STREQUAL "model" AND target MATCHES "^${widget_headers}")
      message("${file}: ${top}/model includes the Qt Widgets header ${target}")
      math(EXPR found "${found} + 1")
    endif()
    if(room AND target MATCHES "^\"${top}/([a-z]+)/")
      list(FIND rooms_${top} "${CMAKE_MATCH_1}" other_index)
      if(other_index GREATER room_index)
        message("${file}: ${top}/${room} includes ${target} from the room above it")
        math(EXPR found "${found} + 1")
      endif()
    endif()
    if(DEFINED controller_${top} AND target STREQUAL "\"${controller_${top}}\""
       AND NOT file MATCHES "${controller_files_${top}}")
      message("${file}: includes the controller ${target}; parts reach it through an interface")
      math(EXPR found "${found} + 1")
    endif()
  endforeach()
endforeach()

if(found GREATER 0)
  message(FATAL_ERROR "${found} include(s) break the layer table")
endif()
message("the includes of ${SOURCE} keep the layer table")
