# Runs at ctest time (included from the ctest file of a tests executable, see
# talmex_add_test_suites in TalmexModule.cmake): lists the executable's tests
# and writes one ctest test per test suite, which runs the suite's cases in one
# process with --gtest_filter=<Suite>.*
#
# One process per suite instead of one per case: each start of a sanitized test
# executable (loading it, the sanitizer set-up, the leak scan at exit) costs
# about as much CPU as a typical case itself. A suite with a skipped case
# still passes (its output names the case): a skip pattern would also hide a
# failing case of the same suite. Without timings of an earlier run (a fresh
# build folder), ctest starts the suites with the most cases first, so that
# no long suite is left to run alone at the end.

function(talmex_test_suites_impl)
  cmake_parse_arguments(S "" "EXECUTABLE;WORKING_DIR;CTEST_FILE;DISCOVERY_TIMEOUT;TIMEOUT_BASE;TIMEOUT_PER_CASE" "" ${ARGN})
  execute_process(
    COMMAND "${S_EXECUTABLE}" --gtest_list_tests
    WORKING_DIRECTORY "${S_WORKING_DIR}"
    TIMEOUT ${S_DISCOVERY_TIMEOUT}
    OUTPUT_VARIABLE output
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    string(REPLACE "\n" "\n    " output "${output}")
    message(FATAL_ERROR "Listing the tests of ${S_EXECUTABLE} failed (${result}):\n    ${output}")
  endif()

  # Brackets in the output would confuse the list functions.
  string(REPLACE "[" "<" output "${output}")
  string(REPLACE "]" ">" output "${output}")
  string(REPLACE ";" "," output "${output}")
  string(REPLACE "\n" ";" lines "${output}")

  set(suites)
  set(suite "")
  set(content "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ #][^ #]*)\\.( *#.*)?$")
      set(suite "${CMAKE_MATCH_1}")
      list(APPEND suites "${suite}")
      set(count_${suite} 0)
      set(enabled_${suite} 0)
    elseif(suite AND line MATCHES "^  ([^ #]+)")
      math(EXPR count_${suite} "${count_${suite}} + 1")
      if(NOT CMAKE_MATCH_1 MATCHES "^DISABLED_" AND NOT suite MATCHES "^DISABLED_")
        math(EXPR enabled_${suite} "${enabled_${suite}} + 1")
      endif()
    endif()
  endforeach()

  foreach(suite IN LISTS suites)
    math(EXPR timeout "${S_TIMEOUT_BASE} + ${S_TIMEOUT_PER_CASE} * ${count_${suite}}")
    string(APPEND content
      "add_test([==[${suite}]==] [==[${S_EXECUTABLE}]==] [==[--gtest_filter=${suite}.*]==])\n"
      "set_tests_properties([==[${suite}]==] PROPERTIES WORKING_DIRECTORY [==[${S_WORKING_DIR}]==]"
      " TIMEOUT ${timeout} COST ${count_${suite}})\n")
    if(enabled_${suite} EQUAL 0)
      string(APPEND content "set_tests_properties([==[${suite}]==] PROPERTIES DISABLED TRUE)\n")
    endif()
  endforeach()
  file(WRITE "${S_CTEST_FILE}" "${content}")
endfunction()
