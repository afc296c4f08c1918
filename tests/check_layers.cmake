# The layers: each folder includes only the folders listed for it, so the
# dependencies point one way (app at the top, core at the bottom) and install/
# and ui/ never know each other. Run by CTest:
#   cmake -DSOURCE_DIR=<repository> -P tests/check_layers.cmake
# Fails with every include line that reaches a folder it may not.
#
# A file under FOLDER/tests/ may include what FOLDER may, FOLDER itself and the
# test helpers (tests/ and any FOLDER/tests/). The whole-program tests in
# tests/ drive the finished program and may include anything.

cmake_minimum_required(VERSION 3.25)

set(project_folders app core archive pictures ui install packer tests bench examples)

set(allowed_core core)
set(allowed_archive core archive)
set(allowed_pictures core pictures)
set(allowed_ui core archive pictures ui)
set(allowed_install core archive install)
set(allowed_app core archive pictures ui install app)
set(allowed_packer core archive pictures packer)

set(violations "")
foreach(folder core archive pictures ui install app packer)
  file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR}
    ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.cpp ${SOURCE_DIR}/${folder}/*.c)
  if(NOT sources)
    message(FATAL_ERROR "no sources in ${SOURCE_DIR}/${folder}: give the repository as SOURCE_DIR")
  endif()
  foreach(source ${sources})
    set(allowed ${allowed_${folder}})
    set(is_test FALSE)
    if(source MATCHES "^${folder}/tests/")
      set(is_test TRUE)
    endif()
    file(STRINGS ${SOURCE_DIR}/${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line ${lines})
      if(NOT line MATCHES "\"([^\"/]+)/([^\"]*)\"")
        continue()  # a header beside the file or a library's own
      endif()
      set(target_folder ${CMAKE_MATCH_1})
      set(target_rest ${CMAKE_MATCH_2})
      if(NOT target_folder IN_LIST project_folders OR target_folder IN_LIST allowed)
        continue()
      endif()
      if(is_test AND (target_folder STREQUAL "tests" OR target_rest MATCHES "^tests/"))
        continue()  # test helpers
      endif()
      string(STRIP "${line}" line)
      string(REPLACE ";" ", " allowed_text "${allowed}")
      list(APPEND violations "${source}: ${line}  (${folder}/ may include ${allowed_text})")
    endforeach()
  endforeach()
endforeach()

if(violations)
  list(LENGTH violations count)
  string(REPLACE ";" "\n  " listed "${violations}")
  message(FATAL_ERROR "${count} include(s) against the layers:\n  ${listed}")
endif()
message(STATUS "every include keeps to the layers")
