# Shared build helpers. Every target of ours goes through miravet_target_defaults so that
# warnings are errors in our own code and never in third-party headers.

find_program(MIRAVET_CCACHE ccache)
if(MIRAVET_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(CMAKE_CXX_COMPILER_LAUNCHER ${MIRAVET_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${MIRAVET_CCACHE})
endif()

if(MIRAVET_FUZZ)
  # Everything in the fuzz tree is instrumented so that coverage reaches into our libraries.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

function(miravet_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  if(NOT MIRAVET_FUZZ)
    target_compile_options(${target} PRIVATE -Werror -Wno-error=deprecated-declarations)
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
  # gtest_discover_tests splits every list handed to PROPERTIES, so a property can carry one
  # value only. The shared environment goes through a launcher instead, which discovery and
  # every run use alike; the time zone of the matrix is the one ENVIRONMENT value.
  set_target_properties(${T_NAME} PROPERTIES CROSSCOMPILING_EMULATOR
    "${CMAKE_COMMAND};-E;env;XDG_RUNTIME_DIR=${CMAKE_BINARY_DIR}/xdg-runtime;QT_QPA_PLATFORM=offscreen;${T_ENVIRONMENT}")
  set(props TIMEOUT ${T_TIMEOUT})
  if(T_LABELS)
    list(LENGTH T_LABELS n)
    if(n GREATER 1)
      message(FATAL_ERROR "miravet_add_gtest(${T_NAME}): give one label")
    endif()
    list(APPEND props LABELS ${T_LABELS})
  endif()
  if(T_RESOURCE_LOCK)
    list(LENGTH T_RESOURCE_LOCK n)
    if(n GREATER 1)
      message(FATAL_ERROR "miravet_add_gtest(${T_NAME}): give one resource lock")
    endif()
    list(APPEND props RESOURCE_LOCK ${T_RESOURCE_LOCK})
  endif()
  if(T_TZ_MATRIX)
    gtest_discover_tests(${T_NAME} TEST_PREFIX "Shanghai." DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "TZ=Asia/Shanghai" ${props})
    gtest_discover_tests(${T_NAME} TEST_PREFIX "Berlin." DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "TZ=Europe/Berlin" ${props})
  else()
    gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
  endif()
endfunction()

# miravet_add_benchmark(NAME n SOURCES ... [LIBS ...])
# Benchmarks are built with every build so they never rot; tools/bench.sh runs every one listed
# here in its own Release build.
function(miravet_add_benchmark)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${B_NAME} ${B_SOURCES})
  miravet_target_defaults(${B_NAME})
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} benchmark::benchmark)
  set_property(GLOBAL APPEND PROPERTY MIRAVET_BENCHMARKS ${B_NAME})
endfunction()
