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

if(MIRAVET_FUZZ)
  # Everything in the fuzz tree is instrumented so that coverage reaches into our libraries.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

function(miravet_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # In a unity build every source but the batch file counts as a header to GCC, which then
    # warns about each coroutine frame that holds a file-local type: noise, since each such type
    # is still in one translation unit only.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
  if(NOT MIRAVET_FUZZ)
    # In Release, GCC 12 at -O3 reports moves of an empty std::optional<QString> inlined deep into
    # coroutine frames as "maybe uninitialized"; it stays a warning so a Release build goes through.
    target_compile_options(${target} PRIVATE -Werror -Wno-error=deprecated-declarations
                                             $<$<CONFIG:Release>:-Wno-error=maybe-uninitialized>)
  endif()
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

# miravet_add_gtest(NAME n SOURCES ... [LIBS ...] [QT] [TZ_MATRIX] [LABELS ...]
#                   [RESOURCE_LOCK ...] [TIMEOUT s] [ENVIRONMENT ...])
#   QT         link the shared test main that creates a QCoreApplication (else plain gtest_main)
#   TZ_MATRIX  run every test twice: under Asia/Shanghai and under Europe/Berlin (daylight saving)
#
# CTest runs each test suite of the program in one process ("Suite", or "Shanghai.Suite" and
# "Berlin.Suite" under the matrix), not each case: every process loads Qt and the app library,
# which costs more than most cases. The suites are listed when the program is linked
# (MiravetGTestSuites.cmake); TIMEOUT is per suite, LABELS, RESOURCE_LOCK and ENVIRONMENT apply
# to every suite. Cases named DISABLED_* are the helpers a test starts in a second process and
# are not run on their own.
set(MIRAVET_GTEST_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/MiravetGTestSuites.cmake)
function(miravet_add_gtest)
  cmake_parse_arguments(T "QT;TZ_MATRIX" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS;RESOURCE_LOCK;ENVIRONMENT" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  miravet_target_defaults(${T_NAME})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock)
  if(T_QT)
    target_link_libraries(${T_NAME} PRIVATE miravet_test_main)
  else()
    target_link_libraries(${T_NAME} PRIVATE GTest::gtest_main)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()

  set(base_env "XDG_RUNTIME_DIR=${CMAKE_BINARY_DIR}/xdg-runtime" "QT_QPA_PLATFORM=offscreen" ${T_ENVIRONMENT})
  set(config "")
  if(T_TZ_MATRIX)
    set(runs "Shanghai.|0" "Berlin.|1")
    set(env0 ${base_env} "TZ=Asia/Shanghai")
    set(env1 ${base_env} "TZ=Europe/Berlin")
    string(APPEND config "set(MIRAVET_TEST_ENV_0 [==[${env0}]==])\nset(MIRAVET_TEST_ENV_1 [==[${env1}]==])\n")
  else()
    set(runs "|0")
    string(APPEND config "set(MIRAVET_TEST_ENV_0 [==[${base_env}]==])\n")
  endif()
  string(APPEND config
    "set(MIRAVET_TEST_EXECUTABLE [==[$<TARGET_FILE:${T_NAME}>]==])\n"
    "set(MIRAVET_TEST_RUNS [==[${runs}]==])\n"
    "set(MIRAVET_TEST_TIMEOUT ${T_TIMEOUT})\n"
    "set(MIRAVET_TEST_LABELS [==[${T_LABELS}]==])\n"
    "set(MIRAVET_TEST_RESOURCE_LOCK [==[${T_RESOURCE_LOCK}]==])\n")
  set(base ${CMAKE_CURRENT_BINARY_DIR}/${T_NAME})
  file(GENERATE OUTPUT ${base}_suites_config.cmake CONTENT "${config}")
  add_custom_command(TARGET ${T_NAME} POST_BUILD
    BYPRODUCTS ${base}_suites.cmake
    COMMAND ${CMAKE_COMMAND} -D MIRAVET_TEST_CONFIG=${base}_suites_config.cmake
            -D MIRAVET_TEST_CTEST_FILE=${base}_suites.cmake -P ${MIRAVET_GTEST_SUITES_SCRIPT}
    VERBATIM)
  file(WRITE ${base}_suites_include.cmake
    "if(EXISTS \"${base}_suites.cmake\")\n"
    "  include(\"${base}_suites.cmake\")\n"
    "else()\n"
    "  add_test(${T_NAME}_NOT_BUILT ${T_NAME}_NOT_BUILT)\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${base}_suites_include.cmake)
endfunction()

# miravet_add_benchmark(NAME n SOURCES ... [LIBS ...] [INCLUDE_DIRS ...] [DEFINITIONS ...]
#                       [DEPENDS ...])
#   INCLUDE_DIRS, DEFINITIONS  private include directories and compile definitions of its sources
#   DEPENDS                    targets built before it (e.g. a helper program it starts)
# Benchmarks are built with every build so they never rot; tools/bench.sh runs every one listed
# here in its own Release build. The Dev tree only checks that they compile, link and register:
# there a benchmark is no program of its own but joins the one program that
# miravet_add_benchmark_bundle makes (few large batches, one link), which defines
# MIRAVET_BENCHMARK_BUNDLE so that each source leaves out its own main().
function(miravet_add_benchmark)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS;INCLUDE_DIRS;DEFINITIONS;DEPENDS" ${ARGN})
  if(CMAKE_BUILD_TYPE STREQUAL "Dev")
    foreach(source IN LISTS B_SOURCES)
      get_filename_component(source ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
      set_property(GLOBAL APPEND PROPERTY MIRAVET_BENCHMARK_SOURCES ${source})
    endforeach()
    set_property(GLOBAL APPEND PROPERTY MIRAVET_BENCHMARK_LIBS ${B_LIBS})
    set_property(GLOBAL APPEND PROPERTY MIRAVET_BENCHMARK_INCLUDE_DIRS ${B_INCLUDE_DIRS})
    set_property(GLOBAL APPEND PROPERTY MIRAVET_BENCHMARK_DEFINITIONS ${B_DEFINITIONS})
    set_property(GLOBAL APPEND PROPERTY MIRAVET_BENCHMARK_DEPENDS ${B_DEPENDS})
    get_property(bundled GLOBAL PROPERTY MIRAVET_BENCHMARK_BUNDLED)
    if(bundled)
      message(FATAL_ERROR "${B_NAME}: benchmarks must be added before miravet_add_benchmark_bundle")
    endif()
    return()
  endif()
  add_executable(${B_NAME} ${B_SOURCES})
  miravet_target_defaults(${B_NAME})
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} benchmark::benchmark)
  target_include_directories(${B_NAME} PRIVATE ${B_INCLUDE_DIRS})
  target_compile_definitions(${B_NAME} PRIVATE ${B_DEFINITIONS})
  if(B_DEPENDS)
    add_dependencies(${B_NAME} ${B_DEPENDS})
  endif()
  set_property(GLOBAL APPEND PROPERTY MIRAVET_BENCHMARKS ${B_NAME})
endfunction()

# miravet_add_benchmark_bundle(NAME n MAIN source [BATCH_SIZE k])
# In the Dev tree, the one program holding every benchmark added so far (see above), with MAIN
# as its main(); elsewhere nothing. A source shared by two benchmarks is compiled once; every
# benchmark's include directories and definitions apply to all of its sources. They carry no Qt
# meta-objects, so it has no moc step.
function(miravet_add_benchmark_bundle)
  cmake_parse_arguments(B "" "NAME;MAIN;BATCH_SIZE" "" ${ARGN})
  if(NOT CMAKE_BUILD_TYPE STREQUAL "Dev")
    return()
  endif()
  foreach(what IN ITEMS SOURCES LIBS INCLUDE_DIRS DEFINITIONS DEPENDS)
    get_property(${what} GLOBAL PROPERTY MIRAVET_BENCHMARK_${what})
    list(REMOVE_DUPLICATES ${what})
  endforeach()
  add_executable(${B_NAME} ${B_MAIN} ${SOURCES})
  miravet_target_defaults(${B_NAME})
  target_link_libraries(${B_NAME} PRIVATE ${LIBS} benchmark::benchmark)
  target_include_directories(${B_NAME} PRIVATE ${INCLUDE_DIRS})
  target_compile_definitions(${B_NAME} PRIVATE ${DEFINITIONS} MIRAVET_BENCHMARK_BUNDLE)
  if(DEPENDS)
    add_dependencies(${B_NAME} ${DEPENDS})
  endif()
  set_property(GLOBAL PROPERTY MIRAVET_BENCHMARK_BUNDLED ON)
  set_target_properties(${B_NAME} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
  if(B_BATCH_SIZE)
    set_target_properties(${B_NAME} PROPERTIES UNITY_BUILD_BATCH_SIZE ${B_BATCH_SIZE})
  endif()
  set_property(GLOBAL APPEND PROPERTY MIRAVET_BENCHMARKS ${B_NAME})
endfunction()
