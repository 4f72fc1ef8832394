# cmake -DBUILD_DIR=<test build> -P cmake/MivraRerunFailed.cmake
#
# Run by scripts/test.sh after a ctest run that failed.  An entry runs the
# tests of one suite (or part of one) in one process, so a crash or a hang
# ends the tests after it and a leak fails the process as a whole, with no
# test named.  This runs each test of every failed entry again as its own
# process, with the entry's environment, folder and time limit, and names the
# tests that fail on their own.

include(${CMAKE_CURRENT_LIST_DIR}/MivraTestSuites.cmake)

set(failed_log "${BUILD_DIR}/Testing/Temporary/LastTestsFailed.log")
if(NOT EXISTS "${failed_log}")
  return()
endif()
file(STRINGS "${failed_log}" failed_lines)
# Listing the entries writes ctest's logs anew: the logs of the run are kept.
set(temporary "${BUILD_DIR}/Testing/Temporary")
set(kept_logs LastTest.log LastTestsFailed.log LastTestsDisabled.log CTestCostData.txt)
foreach(log IN LISTS kept_logs)
  if(EXISTS "${temporary}/${log}")
    file(RENAME "${temporary}/${log}" "${temporary}/${log}.kept")
  endif()
endforeach()
execute_process(
  COMMAND ctest --test-dir "${BUILD_DIR}" --show-only=json-v1
  OUTPUT_VARIABLE json
  RESULT_VARIABLE result)
foreach(log IN LISTS kept_logs)
  if(EXISTS "${temporary}/${log}.kept")
    file(RENAME "${temporary}/${log}.kept" "${temporary}/${log}")
  endif()
endforeach()
if(NOT result EQUAL 0)
  message(FATAL_ERROR "ctest cannot list the tests of ${BUILD_DIR}")
endif()

# Index the entries by name.
string(JSON entry_count LENGTH "${json}" tests)
math(EXPR last "${entry_count} - 1")
foreach(index RANGE ${last})
  string(JSON name GET "${json}" tests ${index} name)
  string(MD5 key "${name}")
  set(entry_${key} ${index})
endforeach()

foreach(line IN LISTS failed_lines)
  string(REGEX REPLACE "^[0-9]+:" "" name "${line}")
  string(MD5 key "${name}")
  if(NOT DEFINED entry_${key})
    continue()
  endif()
  set(index ${entry_${key}})
  string(JSON executable GET "${json}" tests ${index} command 0)
  string(JSON filter_argument GET "${json}" tests ${index} command 1)
  # An entry that is not a GoogleTest program's (a check script) has one
  # test: its failure says it all.
  if(NOT filter_argument MATCHES "^--gtest_filter=")
    continue()
  endif()
  string(REGEX REPLACE "^--gtest_filter=" "" filter "${filter_argument}")
  set(working_dir "${BUILD_DIR}")
  set(environment)
  string(JSON property_count LENGTH "${json}" tests ${index} properties)
  math(EXPR last_property "${property_count} - 1")
  foreach(property RANGE ${last_property})
    string(JSON property_name GET "${json}" tests ${index} properties ${property} name)
    if(property_name STREQUAL "WORKING_DIRECTORY")
      string(JSON working_dir GET "${json}" tests ${index} properties ${property} value)
    elseif(property_name STREQUAL "ENVIRONMENT" OR property_name STREQUAL "ENVIRONMENT_MODIFICATION")
      string(JSON value_count LENGTH "${json}" tests ${index} properties ${property} value)
      math(EXPR last_value "${value_count} - 1")
      foreach(value RANGE ${last_value})
        string(JSON setting GET "${json}" tests ${index} properties ${property} value ${value})
        # The modifications only put folders ahead of a list
        # ("PATH=path_list_prepend:<folder>").
        if(setting MATCHES "^([A-Za-z_][A-Za-z0-9_]*)=path_list_prepend:(.*)$")
          set(setting "${CMAKE_MATCH_1}=${CMAKE_MATCH_2}:$ENV{${CMAKE_MATCH_1}}")
        endif()
        list(APPEND environment "${setting}")
      endforeach()
    endif()
  endforeach()

  message("${name}: its tests one by one")
  mivra_list_tests("${executable}" "${working_dir}" "${filter}" suites)
  set(failures 0)
  foreach(suite IN LISTS suites)
    foreach(test IN LISTS tests_of_${suite})
      execute_process(
        COMMAND ${CMAKE_COMMAND} -E env ${environment} "${executable}" "--gtest_filter=${test}"
        WORKING_DIRECTORY "${working_dir}"
        TIMEOUT 600
        OUTPUT_VARIABLE output
        ERROR_VARIABLE output
        RESULT_VARIABLE result)
      if(NOT result EQUAL 0)
        message("  FAILED  ${test} (${result})")
        math(EXPR failures "${failures} + 1")
      endif()
    endforeach()
  endforeach()
  if(failures EQUAL 0)
    message("  every test passes on its own: the failure needs the tests that run before it in the same process")
  endif()
endforeach()
