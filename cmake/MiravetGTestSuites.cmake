# Lists the test suites of one GoogleTest program and writes a CTest file that runs each suite in
# one process ("--gtest_filter=Suite.*"). Run after the program is linked (see miravet_add_gtest);
# every setting comes from the configuration file that miravet_add_gtest generates:
#
#   MIRAVET_TEST_EXECUTABLE   the program
#   MIRAVET_TEST_RUNS         one entry per run of every suite: "<prefix>|<environment index>"
#   MIRAVET_TEST_ENV_<i>      the environment of run i (a list of NAME=value)
#   MIRAVET_TEST_TIMEOUT, MIRAVET_TEST_LABELS, MIRAVET_TEST_RESOURCE_LOCK
#
# Cases whose suite or name starts with DISABLED_ are not run by the filter: they are the helpers
# a test starts in a second process. A suite of such helpers only is listed as a disabled test.
cmake_minimum_required(VERSION 3.25)

include("${MIRAVET_TEST_CONFIG}")

# The listing runs in the first run's environment (the Qt platform and the runtime folder).
list(GET MIRAVET_TEST_RUNS 0 first_run)
string(REGEX REPLACE "^.*\\|" "" first_env "${first_run}")
foreach(assignment IN LISTS MIRAVET_TEST_ENV_${first_env})
  string(REGEX MATCH "^[^=]*" name "${assignment}")
  string(REGEX REPLACE "^[^=]*=" "" value "${assignment}")
  set(ENV{${name}} "${value}")
endforeach()

execute_process(
  COMMAND "${MIRAVET_TEST_EXECUTABLE}" --gtest_list_tests
  TIMEOUT 60
  OUTPUT_VARIABLE output
  ERROR_VARIABLE errors
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Listing the tests of ${MIRAVET_TEST_EXECUTABLE} failed (${result}):\n${output}\n${errors}")
endif()

# Suites in listing order, with whether each has a case the filter runs.
set(suites "")
string(REPLACE ";" "\\;" output "${output}")
string(REPLACE "\n" ";" lines "${output}")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.( *#.*)?$")
    set(suite "${CMAKE_MATCH_1}")
    list(APPEND suites "${suite}")
    set(runnable_${suite} FALSE)
  elseif(line MATCHES "^  ([^ ]+)" AND DEFINED suite)
    if(NOT suite MATCHES "^DISABLED_" AND NOT CMAKE_MATCH_1 MATCHES "^DISABLED_")
      set(runnable_${suite} TRUE)
    endif()
  endif()
endforeach()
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
foreach(run IN LISTS MIRAVET_TEST_RUNS)
  string(REGEX REPLACE "\\|.*$" "" prefix "${run}")
  string(REGEX REPLACE "^.*\\|" "" env_index "${run}")
  quoted(env "${MIRAVET_TEST_ENV_${env_index}}")
  foreach(suite IN LISTS suites)
    quoted(name "${prefix}${suite}")
    quoted(filter "--gtest_filter=${suite}.*")
    string(APPEND script "add_test(${name} ${exe} ${filter})\n")
    string(APPEND script "set_tests_properties(${name} PROPERTIES ENVIRONMENT ${env}"
      " TIMEOUT ${MIRAVET_TEST_TIMEOUT} SKIP_RETURN_CODE 77")
    if(MIRAVET_TEST_LABELS)
      quoted(labels "${MIRAVET_TEST_LABELS}")
      string(APPEND script " LABELS ${labels}")
    endif()
    if(MIRAVET_TEST_RESOURCE_LOCK)
      quoted(locks "${MIRAVET_TEST_RESOURCE_LOCK}")
      string(APPEND script " RESOURCE_LOCK ${locks}")
    endif()
    if(NOT runnable_${suite})
      string(APPEND script " DISABLED TRUE")
    endif()
    string(APPEND script ")\n")
  endforeach()
endforeach()
file(WRITE "${MIRAVET_TEST_CTEST_FILE}" "${script}")
