# onesetup_test(NAME SOURCES src... LIBS lib... [LABELS label...])
# A GoogleTest program registered with CTest. On the Windows build CTest runs
# it through CMAKE_CROSSCOMPILING_EMULATOR (Wine).
function(onesetup_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  set_tests_properties(${name} PROPERTIES TIMEOUT 600)
  if(T_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()
