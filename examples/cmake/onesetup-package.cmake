# Run by cpack's External generator once the project is installed into
# CPACK_TEMPORARY_DIRECTORY: `onesetup init` writes the manifest from the
# installed program (its folder, its version information, its icon and
# licence) and `onesetup pack` makes Setup.exe from it. A project that keeps
# its own manifest packs it instead, with the staged files as the payload:
#   onesetup pack setup.toml --files ${CPACK_TEMPORARY_DIRECTORY} -o ...
set(manifest ${CPACK_TOPLEVEL_DIRECTORY}/setup.toml)
set(setup ${CPACK_TOPLEVEL_DIRECTORY}/${CPACK_PACKAGE_FILE_NAME}.exe)
file(REMOVE ${manifest})  # init never overwrites one: this is the last run's
execute_process(COMMAND ${CPACK_ONESETUP} init ${CPACK_TEMPORARY_DIRECTORY} -o ${manifest}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "onesetup init failed")
endif()
execute_process(COMMAND ${CPACK_ONESETUP} pack ${manifest} --strict --quiet -o ${setup} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "onesetup pack failed")
endif()
# cpack copies it next to the build.
set(CPACK_EXTERNAL_BUILT_PACKAGES ${setup})
