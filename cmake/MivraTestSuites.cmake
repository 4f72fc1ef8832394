# Included by ctest before the tests (from the include file that
# mivra_add_test_suites writes): mivra_write_suite_tests lists the tests of
# one GoogleTest program and writes its ctest entries into ctest_file: one
# per test suite, a large or slow suite in parts, and short suites (neither
# of those) up to 8 neighbours or 40 tests together.
#
# An entry is named by the filter it runs ("<Suite>.*", "<A>.*:<B>.*", or a
# suite's name with its part); it runs its tests in one process, and on a
# failure gtest's lines
# "[  FAILED  ] <Suite>.<Test>" name each failing test in its output.  An
# entry whose tests all skipped themselves counts as not run: the test
# support prints skip_mark then, and only then (never after a failure).
# environment is a list of NAME=VALUE.  scripts/test.sh reruns the tests of a
# failed entry one by one (MivraRerunFailed.cmake), so that a crash, a hang
# or a leak, which ends or fails the whole process, is named by its test too.

# mivra_list_tests(<executable> <working_dir> <filter> <suites_var>)
# Lists the tests of a GoogleTest program that <filter> selects: sets
# <suites_var> to the names of the suites, in order, and tests_of_<Suite> to
# the full names of each suite's tests, in the caller's scope.
function(mivra_list_tests executable working_dir filter suites_var)
  execute_process(
    COMMAND "${executable}" --gtest_list_tests "--gtest_filter=${filter}"
    WORKING_DIRECTORY "${working_dir}"
    TIMEOUT 120
    OUTPUT_VARIABLE listing
    ERROR_VARIABLE errors
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Cannot list the tests of ${executable} (${result}):\n${listing}${errors}")
  endif()

  # Suite lines start in the first column and end with "." (a comment
  # "# TypeParam = ..." may follow); test lines are indented (a comment
  # "# GetParam() = ..." may follow).
  string(REPLACE ";" "\\;" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(suites)
  set(current "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ #][^ ]*)\\.( +#.*)?$")
      set(current "${CMAKE_MATCH_1}")
      list(APPEND suites "${current}")
      set(tests_of_${current})
    elseif(line MATCHES "^  ([^ ]+)" AND NOT current STREQUAL "")
      list(APPEND tests_of_${current} "${current}.${CMAKE_MATCH_1}")
    endif()
  endforeach()
  foreach(suite IN LISTS suites)
    set(tests_of_${suite} "${tests_of_${suite}}" PARENT_SCOPE)
  endforeach()
  set(${suites_var} "${suites}" PARENT_SCOPE)
endfunction()

# mivra_write_suite_tests(<target> <executable> <working_dir> <environment>
#                         <ctest_file> <skip_mark> <max_tests> <times_file>
#                         <max_seconds> <environment_modification>)
# times_file holds lines "<seconds> <entry name>": how long entries took in
# a whole run, those of 5 s or more.  It is each entry's COST, so that on a build with no
# times of its own ctest starts the longest entries first and the short ones
# fill the gaps; an entry missing from it costs its number of tests.  A suite
# whose entries took more than max_seconds in all is cut into parts of about
# max_seconds (at most one per test), so that its tests run side by side.
# environment_modification is each entry's ENVIRONMENT_MODIFICATION.
function(mivra_write_suite_tests target executable working_dir environment ctest_file skip_mark max_tests times_file
         max_seconds environment_modification)
  mivra_list_tests("${executable}" "${working_dir}" "*" suites)
  if(EXISTS "${times_file}")
    file(STRINGS "${times_file}" time_lines)
    foreach(line IN LISTS time_lines)
      if(line MATCHES "^([0-9.]+) (.+)$")
        set(seconds ${CMAKE_MATCH_1})
        set(name "${CMAKE_MATCH_2}")
        string(MD5 key "${name}")
        set(seconds_${key} ${seconds})
        # The suite's time in all, whichever parts it was run in.
        if(name MATCHES "^(.+)\\.\\*( \\(part [0-9]+ of [0-9]+\\))?$")
          string(MD5 key "${CMAKE_MATCH_1}")
          if(NOT DEFINED suite_seconds_${key})
            set(suite_seconds_${key} 0)
          endif()
          string(REGEX REPLACE "\\..*" "" whole_seconds "${seconds}")
          math(EXPR suite_seconds_${key} "${suite_seconds_${key}} + ${whole_seconds}")
        endif()
      endif()
    endforeach()
  endif()

  set(script "")
  set(bundle)
  set(bundled_tests 0)
  foreach(suite IN LISTS suites)
    list(LENGTH tests_of_${suite} count)
    # A large suite, mostly one test run over many files, runs as parts of
    # at most max_tests tests; a slow one as parts of about max_seconds.
    math(EXPR parts "(${count} + ${max_tests} - 1) / ${max_tests}")
    string(MD5 key "${suite}")
    if(DEFINED suite_seconds_${key})
      math(EXPR slow_parts "(${suite_seconds_${key}} + ${max_seconds} - 1) / ${max_seconds}")
      if(slow_parts GREATER parts)
        set(parts ${slow_parts})
      endif()
      if(parts GREATER count)
        set(parts ${count})
      endif()
    endif()
    if(parts LESS_EQUAL 1 AND NOT DEFINED suite_seconds_${key} AND count LESS_EQUAL ${max_tests})
      # A short suite shares its process with its short neighbours.
      list(LENGTH bundle bundled_suites)
      math(EXPR with_suite "${bundled_tests} + ${count}")
      if(bundled_suites GREATER_EQUAL 8 OR with_suite GREATER 40)
        _mivra_add_bundle()
        set(with_suite ${count})
      endif()
      list(APPEND bundle "${suite}.*")
      set(bundled_tests ${with_suite})
    elseif(parts LESS_EQUAL 1)
      _mivra_add_entry("${suite}.*" "${suite}.*" ${count} ${count})
    else()
      # Each filter names its tests.  Neighbouring tests are often alike
      # (the layers of one board), so the tests are dealt out in turn.
      set(part_cost ${count})
      if(DEFINED suite_seconds_${key})
        math(EXPR part_cost "${suite_seconds_${key}} / ${parts}")
      endif()
      foreach(part RANGE 1 ${parts})
        set(members)
        math(EXPR index "${part} - 1")
        while(index LESS count)
          list(GET tests_of_${suite} ${index} test)
          list(APPEND members "${test}")
          math(EXPR index "${index} + ${parts}")
        endwhile()
        list(LENGTH members length)
        list(JOIN members ":" filter)
        _mivra_add_entry("${suite}.* (part ${part} of ${parts})" "${filter}" ${length} ${part_cost})
      endforeach()
    endif()
  endforeach()
  _mivra_add_bundle()
  file(WRITE "${ctest_file}" "${script}")
endfunction()

# Adds the short suites gathered in bundle as one entry, named by its filter
# ("A.*:B.*"), and empties bundle.  Each start of a sanitized test program
# costs about half a second of processor time (mapping the libraries, the
# sanitizers' set-up and the leak check at exit), more than most short
# suites take to run.
macro(_mivra_add_bundle)
  list(LENGTH bundle bundled_suites)
  if(bundled_suites GREATER 0)
    list(JOIN bundle ":" filter)
    _mivra_add_entry("${filter}" "${filter}" ${bundled_tests} ${bundled_tests})
  endif()
  set(bundle)
  set(bundled_tests 0)
endmacro()

# Appends one entry to script: its name, gtest filter, number of tests and
# COST when times_file does not know it.  An entry may take ten minutes, and
# one more for each further test.
macro(_mivra_add_entry name filter tests default_cost)
  math(EXPR timeout "600 + 60 * (${tests} - 1)")
  string(MD5 key "${name}")
  set(cost ${default_cost})
  if(DEFINED seconds_${key})
    set(cost ${seconds_${key}})
  endif()
  string(APPEND script
    "add_test([==[${name}]==] [==[${executable}]==] [==[--gtest_filter=${filter}]==])\n"
    "set_tests_properties([==[${name}]==] PROPERTIES\n"
    "  WORKING_DIRECTORY [==[${working_dir}]==]\n"
    "  ENVIRONMENT [==[${environment}]==]\n"
    "  ENVIRONMENT_MODIFICATION [==[${environment_modification}]==]\n"
    "  SKIP_REGULAR_EXPRESSION [==[${skip_mark}]==]\n"
    "  LABELS [==[${target}]==]\n"
    "  TIMEOUT ${timeout}\n"
    "  COST ${cost})\n")
endmacro()
