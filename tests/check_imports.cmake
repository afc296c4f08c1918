cmake_minimum_required(VERSION 3.25)
# Fails when a program imports at load time a DLL that is not a known DLL.
#   cmake -DOBJDUMP=<objdump> -DPROGRAM=<exe> -P check_imports.cmake
#
# Windows looks for an imported DLL in the program's own folder before the
# system folder, unless it is a known DLL: those always come from the system
# folder. Our programs are run from Downloads folders and shares, so they may
# import known DLLs only and load every other DLL at run time from the system
# folder (core/dll_search.h).
#
# Source: "Dynamic-link library search order",
# https://learn.microsoft.com/windows/win32/dlls/dynamic-link-library-search-order
# (section "Known DLLs": the list of a system is the registry key
# HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Control\Session Manager\KnownDLLs).
# The names below are in that key on every Windows the installer supports,
# Windows 7 to Windows 11. Not here: comctl32, which is on none of them, and
# the names that only some of them have (wininet and urlmon, combase, shcore
# and gdiplus).
set(known_dlls
  advapi32 comdlg32 gdi32 imm32 kernel32 msvcrt ole32 oleaut32 psapi rpcrt4 shell32 shlwapi user32 ws2_32)

if(NOT OBJDUMP OR NOT PROGRAM)
  message(FATAL_ERROR "usage: cmake -DOBJDUMP=<objdump> -DPROGRAM=<exe> -P check_imports.cmake")
endif()
execute_process(COMMAND ${OBJDUMP} -p ${PROGRAM} OUTPUT_VARIABLE dump ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${PROGRAM} failed: ${errors}")
endif()

# "DLL Name: KERNEL32.dll" for each DLL of the import table.
string(REGEX MATCHALL "DLL Name: [^\r\n]+" lines "${dump}")
if(NOT lines)
  message(FATAL_ERROR "${PROGRAM}: no imports found in the output of ${OBJDUMP} -p")
endif()
set(imported)
set(refused)
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^DLL Name: *" "" dll "${line}")
  string(STRIP "${dll}" dll)
  string(TOLOWER "${dll}" dll)
  string(REGEX REPLACE "\\.dll$" "" base "${dll}")
  list(APPEND imported ${dll})
  if(NOT base IN_LIST known_dlls)
    list(APPEND refused ${dll})
  endif()
endforeach()
list(JOIN imported ", " imported)
if(refused)
  list(JOIN refused ", " refused)
  message(FATAL_ERROR "${PROGRAM} imports DLLs that are not known DLLs: ${refused}\n"
    "Load them at run time from the system folder (loadSystemDll in core/dll_search.h). All imports: ${imported}")
endif()
message(STATUS "${PROGRAM} imports known DLLs only: ${imported}")
