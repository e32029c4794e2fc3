# The screens and the shared library the program loads.
#
#   appgui  static: design/, platform/, tutorial/, page/ and boot/ (C++ and QML) as the QML
#           module "Miravet", on top of appcore. The screen tests link this.
#   app     shared, at <build>/host/data/libapp.so: appgui plus the entry point main.cpp.
#           Exports miravet_app_main only.
#
# Files are picked up by folder: add a .cpp/.h or a .qml under one of the screen folders and
# re-run the build. A QML file whose text has a line "pragma Singleton" is registered as a
# singleton. QML files keep their folder in the module (qrc:/qt/qml/Miravet/page/desktop/…),
# and their type name is the file name, so it must be unique across the folders. Each QML file
# that uses the module's own types imports "Miravet" itself.

find_package(Qt6 REQUIRED COMPONENTS DBus Gui Qml Quick QuickControls2)

set(MIRAVET_GUI_DIRS design platform tutorial page boot)
set(gui_sources)
set(gui_qml)
set(gui_resources)
foreach(dir IN LISTS MIRAVET_GUI_DIRS)
  file(GLOB_RECURSE found CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.h)
  list(APPEND gui_sources ${found})
  file(GLOB_RECURSE found_qml CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
    ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.qml ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.js)
  list(APPEND gui_qml ${found_qml})
  file(GLOB_RECURSE found_res CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
    ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.png ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.jpg)
  list(APPEND gui_resources ${found_res})
endforeach()
file(GLOB_RECURSE found_assets CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
  ${CMAKE_CURRENT_SOURCE_DIR}/assets/* ${CMAKE_CURRENT_SOURCE_DIR}/sounds/*)
list(APPEND gui_resources ${found_assets})
# The QtCore-only tutorial units are part of appcore (CMakeLists.txt).
list(REMOVE_ITEM gui_sources ${core_sources_in_screen_dirs})

foreach(qml IN LISTS gui_qml)
  if(qml MATCHES "\\.qml$")
    file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/${qml} singleton_line REGEX "^pragma Singleton")
    if(singleton_line)
      set_source_files_properties(${qml} PROPERTIES QT_QML_SINGLETON_TYPE TRUE)
    endif()
  endif()
endforeach()

add_library(appgui STATIC ${gui_sources})
miravet_target_defaults(appgui)
set_target_properties(appgui PROPERTIES AUTOMOC ON
  UNITY_BUILD_BATCH_SIZE ${MIRAVET_APP_UNITY_BATCH_SIZE})
target_include_directories(appgui PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
# The start-up report names the tree's build type; only its one file sees it, compiled on its own,
# so that trees of different types share the compiler cache for everything else.
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/platform/boot_report.cpp PROPERTIES
  SKIP_UNITY_BUILD_INCLUSION ON COMPILE_DEFINITIONS MIRAVET_BUILD_TYPE="${CMAKE_BUILD_TYPE}")
# The generated type registrations include each QML-exposed header by its bare file name.
set(gui_header_dirs)
foreach(src IN LISTS gui_sources)
  if(src MATCHES "\\.h$")
    get_filename_component(header_dir ${src} DIRECTORY)
    list(APPEND gui_header_dirs ${header_dir})
  endif()
endforeach()
list(REMOVE_DUPLICATES gui_header_dirs)
target_include_directories(appgui PRIVATE ${gui_header_dirs})
target_link_libraries(appgui PUBLIC appcore engine Qt6::Gui Qt6::Qml Qt6::Quick Qt6::QuickControls2)
# The desktop portal's file chooser is looked for on the session bus (platform/desktop_file_picker).
target_link_libraries(appgui PRIVATE Qt6::DBus)
# QR codes (design/qr_code_matrix) are encoded with libqrencode.
find_package(PkgConfig REQUIRED)
pkg_check_modules(QRENCODE REQUIRED IMPORTED_TARGET libqrencode)
target_link_libraries(appgui PUBLIC PkgConfig::QRENCODE)

qt_add_qml_module(appgui
  URI Miravet
  VERSION 1.0
  RESOURCE_PREFIX /qt/qml
  NO_PLUGIN
  OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/qml/Miravet
  QML_FILES ${gui_qml}
  RESOURCES ${gui_resources})

# The everyday build compiles QML to byte code only. The C++ that the ahead-of-time compiler
# generates for every binding is most of the GUI library's compile time, and only the shipped
# program (Release) needs its speed.
# Each of those files then holds little but a byte array, and its one include (the QML engine's
# private registration header) costs more than the rest: they share the library's batches.
if(CMAKE_BUILD_TYPE STREQUAL "Dev")
  set_property(TARGET appgui APPEND PROPERTY QT_QMLCACHEGEN_ARGUMENTS --only-bytecode)
  # So small, they go in two batches of half the library's files (the C++ with the first of them,
  # then the rest) rather than a third batch of QML alone, which paid that header and the shared
  # inline code again: about a sixth less CPU for the library. Optimised trees keep the batch
  # size: there each QML file is a large source of its own.
  get_target_property(gui_cpp appgui SOURCES)
  list(FILTER gui_cpp INCLUDE REGEX "\\.cpp$")
  list(LENGTH gui_cpp gui_cpp_count)
  math(EXPR gui_batch_size "(${gui_cpp_count} + 1) / 2")
  if(gui_batch_size GREATER MIRAVET_APP_UNITY_BATCH_SIZE)
    set_target_properties(appgui PROPERTIES UNITY_BUILD_BATCH_SIZE ${gui_batch_size})
  endif()
endif()

add_library(app SHARED main.cpp)
miravet_target_defaults(app)
target_link_libraries(app PRIVATE appgui)
# Only the entry point leaves the library: everything linked in from the static libraries
# stays hidden, so nothing of ours can clash with the host or the engine.
target_link_options(app PRIVATE -Wl,--exclude-libs,ALL
  -Wl,--version-script=${CMAKE_CURRENT_SOURCE_DIR}/app.exports)
set_target_properties(app PROPERTIES LINK_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/app.exports)
set_target_properties(app PROPERTIES
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/host/data)
