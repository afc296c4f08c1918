# The include check on a tree of its own: one file per folder, first keeping
# to the layers, then with core/ including ui/ and the packer including
# install/. The check must pass the first tree and name both lines of the second.
#   cmake -DCHECK=tests/check_layers.cmake -DWORK_DIR=<scratch folder> -P tests/check_layers_selftest.cmake
cmake_minimum_required(VERSION 3.25)

set(tree ${WORK_DIR}/layers-tree)
file(REMOVE_RECURSE ${tree})
foreach(folder core archive pictures ui install app packer)
  file(WRITE ${tree}/${folder}/${folder}_file.h "#pragma once\n")
endforeach()
file(WRITE ${tree}/ui/ui_file.cpp "#include \"ui/ui_file.h\"\n#include \"archive/archive_file.h\"\n#include \"pictures/pictures_file.h\"\n")
file(WRITE ${tree}/app/app_file.cpp "#include \"install/install_file.h\"\n#include \"ui/ui_file.h\"\n")
file(WRITE ${tree}/install/tests/install_test.cpp "#include \"install/install_file.h\"\n#include \"tests/support/test_files.h\"\n")

execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${tree} -P ${CHECK}
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "a tree that keeps to the layers was refused:\n${out}")
endif()

file(WRITE ${tree}/core/core_file.cpp "#include \"core/core_file.h\"\n#include \"ui/ui_file.h\"\n")
file(WRITE ${tree}/packer/packer_file.cpp "#include \"archive/archive_file.h\"\n#include \"install/install_file.h\"\n")
execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${tree} -P ${CHECK}
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(result EQUAL 0)
  message(FATAL_ERROR "core/ including ui/ and the packer including install/ passed the check")
endif()
foreach(expected "core/core_file.cpp: #include \"ui/ui_file.h\"" "packer/packer_file.cpp: #include \"install/install_file.h\"")
  string(FIND "${out}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the check did not name '${expected}':\n${out}")
  endif()
endforeach()
string(FIND "${out}" "archive/archive_file.h" at)
if(NOT at EQUAL -1)
  message(FATAL_ERROR "the check named an allowed include:\n${out}")
endif()
message(STATUS "the include check passes the sound tree and names both wrong includes")
