# The host's Win32 unit: plain C++ without Qt, so the Windows cross-build can build it and run it
# under wine. Its decisions build everywhere and are tested on Linux. Included by host/ and by the
# Windows tree of the top CMakeLists.txt.
add_library(velkaro_win32 STATIC ${CMAKE_CURRENT_LIST_DIR}/win32_host.cpp ${CMAKE_CURRENT_LIST_DIR}/win32_host.h)
miravet_target_defaults(velkaro_win32)
set_target_properties(velkaro_win32 PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
target_include_directories(velkaro_win32 PUBLIC ${CMAKE_CURRENT_LIST_DIR})
if(WIN32)
  target_link_libraries(velkaro_win32 PUBLIC dwmapi shcore ole32 shell32)
endif()
# The program's icon, manifest and version block, for the Windows link of velkaro.
set(VELKARO_RESOURCES ${CMAKE_CURRENT_LIST_DIR}/velkaro.rc)
