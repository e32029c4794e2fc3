# Shared build helpers. Every target of ours goes through miravet_target_defaults so that
# warnings are errors in our own code and never in third-party headers.

find_program(MIRAVET_CCACHE ccache)
if(MIRAVET_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(CMAKE_CXX_COMPILER_LAUNCHER ${MIRAVET_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${MIRAVET_CCACHE})
endif()

# lld links the many test programs several times faster than the default linker, and linking is
# a large share of a cold build.
if(NOT MIRAVET_FUZZ AND NOT CMAKE_CROSSCOMPILING)
  find_program(MIRAVET_LLD ld.lld)
  if(MIRAVET_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

# moc of a target reads only the sources and headers of the tree, never a file that a library it
# links generates, so its _autogen step need not wait until every such library is fully built
# (the default), which on a 2-core build kept moc of the screens behind the whole core library.
# A target whose moc comes to read a generated header lists it in AUTOGEN_TARGET_DEPENDS.
set(CMAKE_AUTOGEN_ORIGIN_DEPENDS OFF)

if(MIRAVET_FUZZ)
  # Everything in the fuzz tree is instrumented so that coverage reaches into our libraries.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

function(miravet_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  miravet_moc_if_needed(${target})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # In a unity build every source but the batch file counts as a header to GCC, which then
    # warns about each coroutine frame that holds a file-local type: noise, since each such type
    # is still in one translation unit only.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
  if(NOT MIRAVET_FUZZ)
    target_compile_options(${target} PRIVATE -Werror -Wno-error=deprecated-declarations)
  endif()
endfunction()

# Switches moc on for `target` when one of its sources, or the header beside a source, declares a
# Qt meta-object (the macros below). Targets that set AUTOMOC themselves keep it.
function(miravet_moc_if_needed target)
  get_target_property(moc ${target} AUTOMOC)
  if(moc)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  get_target_property(dir ${target} SOURCE_DIR)
  foreach(source IN LISTS sources)
    if(source MATCHES "^\\$<")
      continue()
    endif()
    get_filename_component(source "${source}" ABSOLUTE BASE_DIR "${dir}")
    get_filename_component(stem "${source}" NAME_WLE)
    get_filename_component(folder "${source}" DIRECTORY)
    foreach(file IN ITEMS "${source}" "${folder}/${stem}.h")
      if(EXISTS "${file}" AND NOT IS_DIRECTORY "${file}")
        file(STRINGS "${file}" found REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE|QML_ELEMENT|QML_NAMED_ELEMENT|QML_SINGLETON|Q_PLUGIN_METADATA" LIMIT_COUNT 1)
        if(found)
          set_target_properties(${target} PROPERTIES AUTOMOC ON)
          return()
        endif()
      endif()
    endforeach()
  endforeach()
endfunction()

# Adds every directory below `dir` that has its own CMakeLists.txt, so that each area of the
# tree owns its build file and nobody edits a shared list to add one.
function(miravet_add_child_dirs dir)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${dir} ${dir}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${dir}/${child} AND EXISTS ${dir}/${child}/CMakeLists.txt)
      add_subdirectory(${dir}/${child})
    endif()
  endforeach()
endfunction()

# miravet_add_gtest(NAME n SOURCES ... [LIBS ...] [QT] [TZ_MATRIX] [ALONE] [LABELS ...]
#                   [RESOURCE_LOCK ...] [TIMEOUT s] [ENVIRONMENT ...]
#                   [INCLUDES ...] [DEFINITIONS ...] [DEPENDS ...] [RUN_UNDER command ...])
#   QT          link the shared test main that creates a QCoreApplication (else GoogleTest's)
#   TZ_MATRIX   run every test twice: under Asia/Shanghai and under Europe/Berlin (daylight saving)
#   ALONE       always build a program of its own (see below), the only way to bring a main()
#   INCLUDES, DEFINITIONS  include folders and compile definitions
#   DEPENDS     what the test starts or reads when it runs, built with it (miravet_runtime_depends)
#   RUN_UNDER   one CTest test named n that runs all of the test's suites in one process under
#               the given command (a private D-Bus session, say), with only TIMEOUT, LABELS and
#               RESOURCE_LOCK set: the suites cannot run, nor be listed, without it
#
# CTest runs each test suite in one process ("Suite", or "Shanghai.Suite" and "Berlin.Suite"
# under the matrix), not each case: every process loads Qt and the app library, which costs more
# than most cases. The suites are listed when the program is linked (MiravetGTestSuites.cmake);
# TIMEOUT is per suite (the shared hang limit MIRAVET_TEST_TIMEOUT when not given: give one only
# where the time a suite takes is itself what it checks); LABELS, RESOURCE_LOCK and ENVIRONMENT
# apply to every suite of the test.
# Cases named DISABLED_* are the helpers a test starts in a second process and are not run on
# their own.
#
# Tests on the shared Qt main (QT), on the screen tests' main (tests/quick/gui_test_main.cpp
# among the SOURCES) and on GoogleTest alone are not programs of their own: their sources join one
# program per main ("core_tests", "screen_tests", "plain_tests", made by
# miravet_finish_test_bundles; "plain_tests" links no Qt), compiled in a few large
# batches. Compiling the Qt, coroutine and JSON templates once per batch rather than once per test
# program is most of what a build of the tests costs. Each suite keeps its test's settings: the
# listing maps every suite to the file that defines it, and the file to its test. File-local names
# must therefore be unique across the test files of a bundle, and suite names across the bundle.
set(MIRAVET_GTEST_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/MiravetGTestSuites.cmake)

# miravet_bundle_add(key [LATE] [SOURCES ...] [LIBS ...] [INCLUDES ...] [DEFINITIONS ...]
#                    [DEPENDS ...])
# Collects what one test or benchmark brings to the bundled program `key` (relative paths are
# taken from the calling folder); miravet_make_bundle makes the program once all are collected.
# LATE sources (the helpers, the tests run under a command) come after all others, so that adding
# one moves no other source to another batch.
function(miravet_bundle_add key)
  cmake_parse_arguments(X "LATE" "" "SOURCES;LIBS;INCLUDES;DEFINITIONS;DEPENDS" ${ARGN})
  foreach(what IN ITEMS SOURCES INCLUDES)
    set(property MIRAVET_BUNDLE_${key}_${what})
    if(X_LATE AND what STREQUAL "SOURCES")
      set(property MIRAVET_BUNDLE_${key}_LATE_SOURCES)
    endif()
    foreach(path IN LISTS X_${what})
      get_filename_component(path "${path}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
      set_property(GLOBAL APPEND PROPERTY ${property} "${path}")
    endforeach()
  endforeach()
  foreach(what IN ITEMS LIBS DEFINITIONS DEPENDS)
    set_property(GLOBAL APPEND PROPERTY MIRAVET_BUNDLE_${key}_${what} ${X_${what}})
  endforeach()
endfunction()

# miravet_make_bundle(key target batch-size [first sources ...])
# The program `target` from everything collected under `key`, each item once, in batches of
# `batch-size` sources (the tree's default when empty).
function(miravet_make_bundle key target batch_size)
  foreach(what IN ITEMS SOURCES LATE_SOURCES LIBS INCLUDES DEFINITIONS DEPENDS)
    get_property(${what} GLOBAL PROPERTY MIRAVET_BUNDLE_${key}_${what})
    list(REMOVE_DUPLICATES ${what})
  endforeach()
  if(LATE_SOURCES)
    list(REMOVE_ITEM LATE_SOURCES ${SOURCES})
  endif()
  add_executable(${target} ${ARGN} ${SOURCES} ${LATE_SOURCES})
  miravet_target_defaults(${target})
  if(batch_size)
    set_target_properties(${target} PROPERTIES UNITY_BUILD_BATCH_SIZE ${batch_size})
  endif()
  target_link_libraries(${target} PRIVATE ${LIBS})
  target_include_directories(${target} PRIVATE ${INCLUDES})
  target_compile_definitions(${target} PRIVATE ${DEFINITIONS})
  miravet_runtime_depends(${target} ${DEPENDS})
endfunction()

# miravet_runtime_depends(target dep...)
# The programs and files `target` starts or reads when it runs (DEPENDS of a test or benchmark):
# building `target` builds them, but its compiles do not wait for them. A target-level dependency
# (add_dependencies) would hold back every compile of `target` until each such program is linked,
# which serialises a 2-core build behind the program, its copies and the other test bundles.
# Programs (helpers included) and custom targets that name their files in the property
# MIRAVET_RUNTIME_FILES become file dependencies of the link step (LINK_DEPENDS); libraries stay
# target-level dependencies, since CMake already lets compiles start before a library is linked.
# Resolved at the end of the configuration, when every target named exists.
function(miravet_runtime_depends target)
  if(NOT ARGN)
    return()
  endif()
  set(args "[==[${target}]==]")
  foreach(dep IN LISTS ARGN)
    string(APPEND args " [==[${dep}]==]")
  endforeach()
  cmake_language(EVAL CODE
    "cmake_language(DEFER DIRECTORY [==[${CMAKE_SOURCE_DIR}]==] CALL miravet_link_runtime_depends ${args})")
endfunction()
function(miravet_link_runtime_depends target)
  foreach(dep IN LISTS ARGN)
    set(files "")
    if(TARGET ${dep})
      get_target_property(type ${dep} TYPE)
      get_target_property(files ${dep} MIRAVET_RUNTIME_FILES)
      if(type STREQUAL "EXECUTABLE")
        set(files "$<TARGET_FILE:${dep}>")
      endif()
    endif()
    if(files)
      set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${files})
    else()
      add_dependencies(${target} ${dep})
    endif()
  endforeach()
endfunction()

# The sanitizer tree (tools/sanitize.sh) runs every test several times slower: the tests' hang
# limit is multiplied by this.
set(MIRAVET_TEST_TIMEOUT_SCALE 1 CACHE STRING "Factor on the tests' time limits")
# The one time limit CTest sets on every test (each suite of a GoogleTest program, each Qt Quick
# test, each script): only a guard that ends a test which hangs, never a measure of speed. A test
# waits for the states it needs, and ends when they are reached; its time is the machine's
# business. The longest suites take about 200 s on a quiet machine; the limit leaves them room to
# run many times slower on a busy one, yet ends a hang inside CI's time (the sanitizer tree's,
# three times as long, too).
math(EXPR MIRAVET_TEST_TIMEOUT "1500 * ${MIRAVET_TEST_TIMEOUT_SCALE}")

set(MIRAVET_GUI_TEST_MAIN ${CMAKE_SOURCE_DIR}/tests/quick/gui_test_main.cpp)
# Every test CTest runs starts through this, in a home, temporary folder and runtime folder of its
# own that are removed when it ends: no test reads or writes the files of whoever runs it. Put it
# in front of the command of every add_test.
set(MIRAVET_TEST_LAUNCHER ${CMAKE_SOURCE_DIR}/tests/common/hermetic_run.sh)
set(MIRAVET_TEST_SUPPORT ${CMAKE_SOURCE_DIR}/tests/common/test_support.cpp)

# The CTest settings of one test as CMake code that sets MIRAVET_TEST_<i>_* (see the script).
function(miravet_test_settings out index timeout tz_matrix labels locks environment)
  set(base_env "QT_QPA_PLATFORM=offscreen" ${environment})
  set(p "MIRAVET_TEST_${index}")
  set(config "")
  if(tz_matrix)
    set(runs "Shanghai.|0" "Berlin.|1")
    set(env0 ${base_env} "TZ=Asia/Shanghai")
    set(env1 ${base_env} "TZ=Europe/Berlin")
    string(APPEND config "set(${p}_ENV_0 [==[${env0}]==])\nset(${p}_ENV_1 [==[${env1}]==])\n")
  else()
    set(runs "|0")
    string(APPEND config "set(${p}_ENV_0 [==[${base_env}]==])\n")
  endif()
  string(APPEND config
    "set(${p}_RUNS [==[${runs}]==])\n"
    "set(${p}_TIMEOUT ${timeout})\n"
    "set(${p}_LABELS [==[${labels}]==])\n"
    "set(${p}_RESOURCE_LOCK [==[${locks}]==])\n")
  set(${out} "${config}" PARENT_SCOPE)
endfunction()

# Lists the suites of `target` once it is linked and has CTest run each of them; `config` sets
# MIRAVET_TESTS (the tests' indices) and each test's settings and sources.
function(miravet_register_suites target config)
  set(base ${CMAKE_CURRENT_BINARY_DIR}/${target})
  string(PREPEND config "set(MIRAVET_TEST_EXECUTABLE [==[$<TARGET_FILE:${target}>]==])\n"
                        "set(MIRAVET_TEST_LAUNCHER [==[${MIRAVET_TEST_LAUNCHER}]==])\n"
                        "set(MIRAVET_TEST_TIMEOUT ${MIRAVET_TEST_TIMEOUT})\n")
  file(GENERATE OUTPUT ${base}_suites_config.cmake CONTENT "${config}")
  add_custom_command(TARGET ${target} POST_BUILD
    BYPRODUCTS ${base}_suites.cmake
    COMMAND ${CMAKE_COMMAND} -D MIRAVET_TEST_CONFIG=${base}_suites_config.cmake
            -D MIRAVET_TEST_CTEST_FILE=${base}_suites.cmake -P ${MIRAVET_GTEST_SUITES_SCRIPT}
    VERBATIM)
  file(WRITE ${base}_suites_include.cmake
    "if(EXISTS \"${base}_suites.cmake\")\n"
    "  include(\"${base}_suites.cmake\")\n"
    "else()\n"
    "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${base}_suites_include.cmake)
endfunction()

function(miravet_add_gtest)
  cmake_parse_arguments(T "QT;TZ_MATRIX;ALONE" "NAME;TIMEOUT"
    "SOURCES;LIBS;LABELS;RESOURCE_LOCK;ENVIRONMENT;INCLUDES;DEFINITIONS;DEPENDS;RUN_UNDER" ${ARGN})
  if(T_TIMEOUT)
    math(EXPR T_TIMEOUT "${T_TIMEOUT} * ${MIRAVET_TEST_TIMEOUT_SCALE}")
  else()
    set(T_TIMEOUT ${MIRAVET_TEST_TIMEOUT})
  endif()
  set(sources "")
  foreach(source IN LISTS T_SOURCES)
    get_filename_component(source "${source}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    list(APPEND sources "${source}")
  endforeach()
  set(includes "")
  foreach(dir IN LISTS T_INCLUDES)
    get_filename_component(dir "${dir}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    list(APPEND includes "${dir}")
  endforeach()

  set(bundle "")
  if(NOT T_ALONE AND MIRAVET_GUI_TEST_MAIN IN_LIST sources)
    set(bundle screen_tests)
  elseif(NOT T_ALONE AND T_QT)
    set(bundle core_tests)
  elseif(NOT T_ALONE)
    set(bundle plain_tests)
  endif()
  if(T_RUN_UNDER AND NOT bundle)
    message(FATAL_ERROR "${T_NAME}: RUN_UNDER needs a bundled test (no ALONE)")
  endif()

  if(bundle)
    list(REMOVE_ITEM sources ${MIRAVET_GUI_TEST_MAIN} ${MIRAVET_TEST_SUPPORT})
    get_property(index GLOBAL PROPERTY MIRAVET_BUNDLE_${bundle}_COUNT)
    if(NOT index)
      set(index 0)
    endif()
    math(EXPR next "${index} + 1")
    set_property(GLOBAL PROPERTY MIRAVET_BUNDLE_${bundle}_COUNT ${next})
    miravet_test_settings(config ${index} ${T_TIMEOUT} "${T_TZ_MATRIX}" "${T_LABELS}"
                          "${T_RESOURCE_LOCK}" "${T_ENVIRONMENT}")
    string(APPEND config "set(MIRAVET_TEST_${index}_NAME [==[${T_NAME}]==])\n"
                         "set(MIRAVET_TEST_${index}_SOURCES [==[${sources}]==])\n"
                         "set(MIRAVET_TEST_${index}_RUN_UNDER [==[${T_RUN_UNDER}]==])\n")
    set_property(GLOBAL APPEND_STRING PROPERTY MIRAVET_BUNDLE_${bundle}_CONFIG "${config}")
    set(late "")
    if(T_RUN_UNDER)
      set(late LATE)
    endif()
    miravet_bundle_add(${bundle} ${late} SOURCES ${sources} LIBS ${T_LIBS} INCLUDES ${includes}
                       DEFINITIONS ${T_DEFINITIONS} DEPENDS ${T_DEPENDS})
    return()
  endif()

  add_executable(${T_NAME} ${sources})
  miravet_target_defaults(${T_NAME})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock)
  if(T_QT)
    target_link_libraries(${T_NAME} PRIVATE miravet_test_main)
  elseif(NOT MIRAVET_GUI_TEST_MAIN IN_LIST sources)
    target_link_libraries(${T_NAME} PRIVATE GTest::gtest_main)
  endif()
  if(includes)
    target_include_directories(${T_NAME} PRIVATE ${includes})
  endif()
  if(T_DEFINITIONS)
    target_compile_definitions(${T_NAME} PRIVATE ${T_DEFINITIONS})
  endif()
  miravet_runtime_depends(${T_NAME} ${T_DEPENDS})
  miravet_test_settings(config 0 ${T_TIMEOUT} "${T_TZ_MATRIX}" "${T_LABELS}"
                        "${T_RESOURCE_LOCK}" "${T_ENVIRONMENT}")
  miravet_register_suites(${T_NAME} "set(MIRAVET_TESTS 0)\n${config}")
endfunction()

# miravet_add_quick_test(NAME n SETUP key INPUT dir [SOURCES ...] [LIBS ...] [INCLUDES ...]
#                        [DEFINITIONS ...] [ENVIRONMENT ...] [TIMEOUT s] [XVFB])
# One CTest test, "n", that runs the tst_*.qml files of `dir` in the Qt Quick Test program
# ("quick_tests", made by miravet_finish_test_bundles) with the setup registered under `key`
# (MIRAVET_QUICK_SETUP in one of SOURCES, or "plain": the app's QML module prepared as the program
# prepares it). SOURCES, LIBS, INCLUDES and DEFINITIONS join that program. TIMEOUT as for
# miravet_add_gtest. XVFB runs it on the
# xcb platform under xvfb-run where that is installed (for shadows), else offscreen.
function(miravet_add_quick_test)
  cmake_parse_arguments(Q "XVFB" "NAME;SETUP;INPUT;TIMEOUT" "SOURCES;LIBS;INCLUDES;DEFINITIONS;ENVIRONMENT" ${ARGN})
  miravet_bundle_add(quick_tests SOURCES ${Q_SOURCES} LIBS ${Q_LIBS} INCLUDES ${Q_INCLUDES}
                     DEFINITIONS ${Q_DEFINITIONS})
  if(Q_TIMEOUT)
    math(EXPR Q_TIMEOUT "${Q_TIMEOUT} * ${MIRAVET_TEST_TIMEOUT_SCALE}")
  else()
    set(Q_TIMEOUT ${MIRAVET_TEST_TIMEOUT})
  endif()
  get_filename_component(input "${Q_INPUT}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  set(env ${Q_ENVIRONMENT})
  find_program(MIRAVET_XVFB_RUN xvfb-run)
  if(Q_XVFB AND MIRAVET_XVFB_RUN)
    add_test(NAME ${Q_NAME} COMMAND ${MIRAVET_TEST_LAUNCHER}
      ${MIRAVET_XVFB_RUN} -a $<TARGET_FILE:quick_tests> --setup ${Q_SETUP} -input ${input})
    list(PREPEND env "QT_QPA_PLATFORM=xcb")
    # "gl": drawn through the system's OpenGL driver (Mesa's, under Xvfb).
    set(labels quick gl)
  else()
    add_test(NAME ${Q_NAME} COMMAND ${MIRAVET_TEST_LAUNCHER} $<TARGET_FILE:quick_tests> --setup ${Q_SETUP} -input ${input})
    list(PREPEND env "QT_QPA_PLATFORM=offscreen")
    set(labels quick)
  endif()
  set_tests_properties(${Q_NAME} PROPERTIES TIMEOUT ${Q_TIMEOUT} LABELS "${labels}" ENVIRONMENT "${env}")
endfunction()

# miravet_add_test_helper(NAME n SOURCES ... [SCREEN | PLAIN | CORE] [LIBS ...] [INCLUDES ...]
#                         [DEFINITIONS ...])
# A second program that tests start (a probe, a peer, a stand-in service), named n, whose sources
# register its main with MIRAVET_HELPER_MAIN (tests/common/helper_main.h). It is no program of its
# own: its sources join "core_tests" (SCREEN: "screen_tests", PLAIN: "plain_tests", which loads
# no Qt; CORE: "core_helpers", the program's core library and Qt's non-graphical modules without
# the test framework, for helpers that tests start many times: a start of the test program, which
# loads every Qt module and registers thousands of cases, costs several times as much CPU), and
# the build makes a hard link to that program at <current build folder>/n, which is
# what $<TARGET_FILE:n> names. A hard link rather than a symbolic one, so that the helper sees its
# own name in QCoreApplication::applicationFilePath() too. DEPENDS n builds the program that holds
# it; a test in the same program needs no DEPENDS.
function(miravet_add_test_helper)
  cmake_parse_arguments(H "SCREEN;PLAIN;CORE" "NAME" "SOURCES;LIBS;INCLUDES;DEFINITIONS" ${ARGN})
  set(bundle core_tests)
  if(H_SCREEN)
    set(bundle screen_tests)
  elseif(H_PLAIN)
    set(bundle plain_tests)
  elseif(H_CORE)
    set(bundle core_helpers)
  endif()
  miravet_bundle_add(${bundle} LATE SOURCES ${H_SOURCES} LIBS ${H_LIBS} INCLUDES ${H_INCLUDES}
                     DEFINITIONS ${H_DEFINITIONS})
  set(link ${CMAKE_CURRENT_BINARY_DIR}/${H_NAME})
  set_property(GLOBAL APPEND PROPERTY MIRAVET_BUNDLE_${bundle}_HELPERS ${link})
  add_executable(${H_NAME} IMPORTED GLOBAL)
  set_target_properties(${H_NAME} PROPERTIES IMPORTED_LOCATION ${link})
  add_dependencies(${H_NAME} ${bundle})
endfunction()

# Makes the bundled test programs from what miravet_add_gtest and miravet_add_test_helper
# collected; called once, after every test folder was added.
set(MIRAVET_TEST_BUNDLE_BATCH_SIZE 48 CACHE STRING "Source files per batch of the bundled test programs")
# The screen tests' program in one batch while it has no more files than this: each batch parses
# the Qt Quick, QCoro, JSON and GoogleTest headers and emits the templates they share again, which
# cost a second batch of a third of the files nearly two thirds of the time of the first (one
# batch: a quarter less CPU for the program). File-local names are unique across its test files,
# as in any bundle, so any size compiles.
set(MIRAVET_SCREEN_TEST_BATCH_SIZE 96 CACHE STRING "Source files per batch of the screen tests' program")
function(miravet_finish_test_bundles)
  foreach(bundle core_tests screen_tests plain_tests)
    get_property(count GLOBAL PROPERTY MIRAVET_BUNDLE_${bundle}_COUNT)
    if(NOT count)
      continue()
    endif()
    get_property(CONFIG GLOBAL PROPERTY MIRAVET_BUNDLE_${bundle}_CONFIG)
    # The Qt ones link the shared test support; the screen tests bring their own main(), so the
    # shared main's object is never taken from the library.
    if(bundle STREQUAL screen_tests)
      miravet_make_bundle(${bundle} ${bundle} ${MIRAVET_SCREEN_TEST_BATCH_SIZE} ${MIRAVET_GUI_TEST_MAIN})
      target_link_libraries(${bundle} PRIVATE miravet_test_main)
    elseif(bundle STREQUAL plain_tests)
      miravet_make_bundle(${bundle} ${bundle} ${MIRAVET_TEST_BUNDLE_BATCH_SIZE}
                          ${CMAKE_SOURCE_DIR}/tests/common/plain_test_main.cpp)
      target_include_directories(${bundle} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    else()
      miravet_make_bundle(${bundle} ${bundle} ${MIRAVET_TEST_BUNDLE_BATCH_SIZE})
      target_link_libraries(${bundle} PRIVATE miravet_test_main)
      # Two batches of half its files each rather than four of the default size: each batch
      # parses the Qt, QCoro, JSON and GoogleTest headers and emits the templates they share
      # again (two batches: about a sixth less CPU for the program, at about 1.7 GB of compiler
      # memory for the larger), while two batches still keep two cores busy. The sanitizer tree
      # keeps the default: there the larger batch took 3.4 GB, half as much again as before.
      get_target_property(bundle_sources ${bundle} SOURCES)
      list(FILTER bundle_sources INCLUDE REGEX "\\.cpp$")
      list(LENGTH bundle_sources bundle_count)
      math(EXPR half "(${bundle_count} + 1) / 2")
      if(half GREATER MIRAVET_TEST_BUNDLE_BATCH_SIZE AND NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
        set_target_properties(${bundle} PROPERTIES UNITY_BUILD_BATCH_SIZE ${half})
      endif()
    endif()
    target_link_libraries(${bundle} PRIVATE GTest::gtest GTest::gmock)
    # The helpers it holds: their registrations, and a hard link of each one's name to it.
    target_compile_definitions(${bundle} PRIVATE MIRAVET_HELPER_MAINS)
    get_property(helpers GLOBAL PROPERTY MIRAVET_BUNDLE_${bundle}_HELPERS)
    foreach(link IN LISTS helpers)
      add_custom_command(TARGET ${bundle} POST_BUILD
        BYPRODUCTS ${link}
        COMMAND ${CMAKE_COMMAND} -E rm -f ${link}
        COMMAND ${CMAKE_COMMAND} -E create_hardlink $<TARGET_FILE:${bundle}> ${link}
        VERBATIM)
    endforeach()
    math(EXPR last "${count} - 1")
    set(indices "")
    foreach(i RANGE ${last})
      list(APPEND indices ${i})
    endforeach()
    miravet_register_suites(${bundle} "set(MIRAVET_TESTS [==[${indices}]==])\n${CONFIG}")
  endforeach()

  get_property(core_helpers GLOBAL PROPERTY MIRAVET_BUNDLE_core_helpers_HELPERS)
  if(core_helpers)
    miravet_make_bundle(core_helpers core_helpers ${MIRAVET_TEST_BUNDLE_BATCH_SIZE}
                        ${CMAKE_SOURCE_DIR}/tests/common/helpers_main.cpp)
    target_include_directories(core_helpers PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    target_compile_definitions(core_helpers PRIVATE MIRAVET_HELPER_MAINS)
    foreach(link IN LISTS core_helpers)
      add_custom_command(TARGET core_helpers POST_BUILD
        BYPRODUCTS ${link}
        COMMAND ${CMAKE_COMMAND} -E rm -f ${link}
        COMMAND ${CMAKE_COMMAND} -E create_hardlink $<TARGET_FILE:core_helpers> ${link}
        VERBATIM)
    endforeach()
  endif()

  miravet_make_bundle(quick_tests quick_tests ${MIRAVET_TEST_BUNDLE_BATCH_SIZE}
                      ${CMAKE_SOURCE_DIR}/tests/quick/quick_tests_main.cpp ${CMAKE_SOURCE_DIR}/tests/quick/quick_setup.cpp)
  set_target_properties(quick_tests PROPERTIES AUTOMOC ON)
  target_include_directories(quick_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/tests/quick)
  target_link_libraries(quick_tests PRIVATE miravet_test_main appgui Qt6::QuickTest)
  # The TestCase every folder's QML tests use (module QuickTestClock, quick_setup.cpp).
  qt_add_resources(quick_tests quick_test_case PREFIX /quick_test_case
                   BASE ${CMAKE_SOURCE_DIR}/tests/quick/test_case
                   FILES ${CMAKE_SOURCE_DIR}/tests/quick/test_case/StateTestCase.qml)
endfunction()

# miravet_add_benchmark(NAME n SOURCES ... [LIBS ...] [INCLUDES ...] [DEFINITIONS ...]
#                       [DEPENDS ...])
#   INCLUDES, DEFINITIONS  private include directories and compile definitions of its sources
#   DEPENDS                what it starts when it runs (a helper program), built with it
#                          (miravet_runtime_depends)
# Benchmarks are built with every build so they never rot; tools/bench.sh runs every one listed
# here in its own Release build. The Dev tree only checks that they compile, link and register:
# there a benchmark is no program of its own but joins the one program that
# miravet_add_benchmark_bundle makes (one or a few large batches, one link), which defines
# MIRAVET_BENCHMARK_BUNDLE so that each source leaves out its own main().
function(miravet_add_benchmark)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS;INCLUDES;DEFINITIONS;DEPENDS" ${ARGN})
  if(CMAKE_BUILD_TYPE STREQUAL "Dev")
    miravet_bundle_add(benchmarks SOURCES ${B_SOURCES} LIBS ${B_LIBS} INCLUDES ${B_INCLUDES}
                       DEFINITIONS ${B_DEFINITIONS} DEPENDS ${B_DEPENDS})
    get_property(bundled GLOBAL PROPERTY MIRAVET_BENCHMARK_BUNDLED)
    if(bundled)
      message(FATAL_ERROR "${B_NAME}: benchmarks must be added before miravet_add_benchmark_bundle")
    endif()
    return()
  endif()
  add_executable(${B_NAME} ${B_SOURCES})
  miravet_target_defaults(${B_NAME})
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} benchmark::benchmark)
  target_include_directories(${B_NAME} PRIVATE ${B_INCLUDES})
  target_compile_definitions(${B_NAME} PRIVATE ${B_DEFINITIONS})
  miravet_runtime_depends(${B_NAME} ${B_DEPENDS})
  set_property(GLOBAL APPEND PROPERTY MIRAVET_BENCHMARKS ${B_NAME})
endfunction()

# miravet_add_benchmark_bundle(NAME n MAIN source [BATCH_SIZE k])
# In the Dev tree, the one program holding every benchmark added so far (see above), with MAIN
# as its main(); elsewhere nothing. A source shared by two benchmarks is compiled once; every
# benchmark's include directories and definitions apply to all of its sources.
function(miravet_add_benchmark_bundle)
  cmake_parse_arguments(B "" "NAME;MAIN;BATCH_SIZE" "" ${ARGN})
  if(NOT CMAKE_BUILD_TYPE STREQUAL "Dev")
    return()
  endif()
  miravet_make_bundle(benchmarks ${B_NAME} "${B_BATCH_SIZE}" ${B_MAIN})
  target_link_libraries(${B_NAME} PRIVATE benchmark::benchmark)
  target_compile_definitions(${B_NAME} PRIVATE MIRAVET_BENCHMARK_BUNDLE)
  set_property(GLOBAL PROPERTY MIRAVET_BENCHMARK_BUNDLED ON)
  set_property(GLOBAL APPEND PROPERTY MIRAVET_BENCHMARKS ${B_NAME})
endfunction()

# miravet_test_cost(seconds [RUN_SERIAL] test...)
# The rough time of long tests (seconds on a two-core machine), as CTest's COST. CTest starts the
# costliest tests first, but learns their times only from an earlier run in the same build tree;
# in a fresh tree (a clone, CI) it would start them in folder order, and a long test started late
# keeps the whole run waiting for it alone. RUN_SERIAL runs them with no other test beside them,
# for tests whose work grows with the machine's load. Call it in the folder that adds the tests,
# after adding them; names of GoogleTest suites, which are listed only once their program is
# built, get their settings when CTest reads the folder.
function(miravet_test_cost seconds)
  cmake_parse_arguments(C "RUN_SERIAL" "" "" ${ARGN})
  set(properties COST ${seconds})
  if(C_RUN_SERIAL)
    list(APPEND properties RUN_SERIAL ON)
  endif()
  set(listed "")
  foreach(name IN LISTS C_UNPARSED_ARGUMENTS)
    if(TEST "${name}")
      set_tests_properties("${name}" PROPERTIES ${properties})
    else()
      string(APPEND listed " [==[${name}]==]")
    endif()
  endforeach()
  if(listed)
    set(file "${CMAKE_CURRENT_BINARY_DIR}/miravet_test_cost.cmake")
    get_directory_property(started MIRAVET_TEST_COST_STARTED)
    if(NOT started)
      file(WRITE "${file}" "")
      set_property(DIRECTORY PROPERTY MIRAVET_TEST_COST_STARTED ON)
      set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${file}")
    endif()
    string(REPLACE ";" " " properties "${properties}")
    file(APPEND "${file}" "set_tests_properties(${listed} PROPERTIES ${properties})\n")
  endif()
endfunction()
