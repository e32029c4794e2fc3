# Lists the test suites of one GoogleTest program and writes a CTest file that runs each suite in
# one process ("--gtest_filter=Suite.*"). Run after the program is linked (see miravet_add_gtest);
# every setting comes from the configuration file that miravet_add_gtest generates:
#
#   MIRAVET_TEST_EXECUTABLE      the program
#   MIRAVET_TEST_LAUNCHER        what starts every run of it, the listing too (a home of its own)
#   MIRAVET_TEST_TIMEOUT         the tests' shared hang limit, the listing's too
#   MIRAVET_TESTS                the indices i of the tests the program holds
#   MIRAVET_TEST_<i>_RUNS        one entry per run of every suite: "<prefix>|<environment index>"
#   MIRAVET_TEST_<i>_ENV_<k>     the environment of run k (a list of NAME=value)
#   MIRAVET_TEST_<i>_TIMEOUT, MIRAVET_TEST_<i>_LABELS, MIRAVET_TEST_<i>_RESOURCE_LOCK
#   MIRAVET_TEST_<i>_NAME, MIRAVET_TEST_<i>_SOURCES   for a program that holds several tests: each
#                                suite belongs to the test whose sources define its cases
#   MIRAVET_TEST_<i>_RUN_UNDER   when set, the test's suites are one CTest test named after the
#                                test, run together under this command (see miravet_add_gtest)
#
# Cases whose suite or name starts with DISABLED_ are not run by the filter: they are the helpers
# a test starts in a second process. A suite of such helpers only is listed as a disabled test.
cmake_minimum_required(VERSION 3.25)

include("${MIRAVET_TEST_CONFIG}")

# The listing runs in the first test's first environment (the Qt platform and the runtime folder).
list(GET MIRAVET_TESTS 0 first_test)
list(GET MIRAVET_TEST_${first_test}_RUNS 0 first_run)
string(REGEX REPLACE "^.*\\|" "" first_env "${first_run}")
foreach(assignment IN LISTS MIRAVET_TEST_${first_test}_ENV_${first_env})
  string(REGEX MATCH "^[^=]*" name "${assignment}")
  string(REGEX REPLACE "^[^=]*=" "" value "${assignment}")
  set(ENV{${name}} "${value}")
endforeach()

# A program of its own, perhaps on GoogleTest's own main, is listed the plain way; in a program
# that holds several tests the shared mains print every case with the file defining it.
list(LENGTH MIRAVET_TESTS test_count)
if(test_count EQUAL 1)
  set(listing ${MIRAVET_TEST_LAUNCHER} "${MIRAVET_TEST_EXECUTABLE}" --gtest_list_tests)
else()
  set(listing ${MIRAVET_TEST_LAUNCHER} "${MIRAVET_TEST_EXECUTABLE}")
  set(ENV{MIRAVET_LIST_SUITE_FILES} 1)
endif()
execute_process(
  COMMAND ${listing}
  TIMEOUT ${MIRAVET_TEST_TIMEOUT}
  OUTPUT_VARIABLE output
  ERROR_VARIABLE errors
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Listing the tests of ${MIRAVET_TEST_EXECUTABLE} failed (${result}):\n${output}\n${errors}")
endif()
string(REPLACE ";" "\\;" output "${output}")
string(REPLACE "\n" ";" lines "${output}")

set(suites "")
if(test_count EQUAL 1)
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ #][^ ]*)\\.( *#.*)?$")
      set(suite "${CMAKE_MATCH_1}")
      list(APPEND suites "${suite}")
      set(test_of_${suite} ${first_test})
      if(NOT DEFINED runnable_${suite})
        set(runnable_${suite} FALSE)
      endif()
    elseif(line MATCHES "^  ([^ ]+)" AND DEFINED suite)
      if(NOT suite MATCHES "^DISABLED_" AND NOT CMAKE_MATCH_1 MATCHES "^DISABLED_")
        set(runnable_${suite} TRUE)
      endif()
    endif()
  endforeach()
else()
  foreach(test IN LISTS MIRAVET_TESTS)
    foreach(source IN LISTS MIRAVET_TEST_${test}_SOURCES)
      set(test_of_file_${source} ${test})
    endforeach()
  endforeach()
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "^([^ ]+) ([01]) (.+)$")
      continue()
    endif()
    set(suite "${CMAKE_MATCH_1}")
    set(runs "${CMAKE_MATCH_2}")
    set(file "${CMAKE_MATCH_3}")
    if(NOT DEFINED test_of_file_${file})
      message(FATAL_ERROR "${MIRAVET_TEST_EXECUTABLE}: suite ${suite} is defined in ${file}, "
                          "which is not a source of any of its tests")
    endif()
    set(test ${test_of_file_${file}})
    if(NOT DEFINED test_of_${suite})
      list(APPEND suites "${suite}")
      set(test_of_${suite} ${test})
      set(runnable_${suite} FALSE)
    elseif(NOT test_of_${suite} EQUAL test)
      message(FATAL_ERROR "${MIRAVET_TEST_EXECUTABLE}: suite ${suite} has cases in two tests, "
                          "${MIRAVET_TEST_${test_of_${suite}}_NAME} and ${MIRAVET_TEST_${test}_NAME}; "
                          "a suite's name must be unique in the program")
    endif()
    if(runs)
      set(runnable_${suite} TRUE)
    endif()
  endforeach()
endif()
list(REMOVE_DUPLICATES suites)

# quoted(<var> <text>): <text> as one bracket argument.
function(quoted var text)
  set(eq "=")
  while(text MATCHES "]${eq}]")
    string(APPEND eq "=")
  endwhile()
  set(${var} "[${eq}[${text}]${eq}]" PARENT_SCOPE)
endfunction()

set(script "")
quoted(exe "${MIRAVET_TEST_EXECUTABLE}")
quoted(launcher "${MIRAVET_TEST_LAUNCHER}")
set(run_under_tests "")

# Appends the LABELS and RESOURCE_LOCK of the test whose settings start with ${p} to ${script}.
macro(append_labels_and_locks)
  if(${p}_LABELS)
    quoted(labels "${${p}_LABELS}")
    string(APPEND script " LABELS ${labels}")
  endif()
  if(${p}_RESOURCE_LOCK)
    quoted(locks "${${p}_RESOURCE_LOCK}")
    string(APPEND script " RESOURCE_LOCK ${locks}")
  endif()
endmacro()

foreach(suite IN LISTS suites)
  set(p MIRAVET_TEST_${test_of_${suite}})
  if(${p}_RUN_UNDER)
    list(APPEND run_under_tests ${test_of_${suite}})
    if(runnable_${suite})
      list(APPEND run_under_filter_${test_of_${suite}} "${suite}.*")
    endif()
    continue()
  endif()
  foreach(run IN LISTS ${p}_RUNS)
    string(REGEX REPLACE "\\|.*$" "" prefix "${run}")
    string(REGEX REPLACE "^.*\\|" "" env_index "${run}")
    quoted(env "${${p}_ENV_${env_index}}")
    quoted(name "${prefix}${suite}")
    quoted(filter "--gtest_filter=${suite}.*")
    string(APPEND script "add_test(${name} ${launcher} ${exe} ${filter})\n")
    string(APPEND script "set_tests_properties(${name} PROPERTIES ENVIRONMENT ${env}"
      " TIMEOUT ${${p}_TIMEOUT} SKIP_RETURN_CODE 77")
    append_labels_and_locks()
    if(NOT runnable_${suite})
      string(APPEND script " DISABLED TRUE")
    endif()
    string(APPEND script ")\n")
  endforeach()
endforeach()
list(REMOVE_DUPLICATES run_under_tests)
foreach(test IN LISTS run_under_tests)
  set(p MIRAVET_TEST_${test})
  set(command "")
  foreach(word IN LISTS ${p}_RUN_UNDER)
    quoted(word "${word}")
    string(APPEND command "${word} ")
  endforeach()
  string(REPLACE ";" ":" filter "${run_under_filter_${test}}")
  quoted(filter "--gtest_filter=${filter}")
  quoted(name "${${p}_NAME}")
  string(APPEND script "add_test(${name} ${launcher} ${command}${exe} ${filter})\n")
  string(APPEND script "set_tests_properties(${name} PROPERTIES TIMEOUT ${${p}_TIMEOUT}")
  append_labels_and_locks()
  string(APPEND script ")\n")
endforeach()
file(WRITE "${MIRAVET_TEST_CTEST_FILE}" "${script}")
