# talmex_module(NAME <lib> [DEPS <targets...>] [TEST_DEPS <targets...>])
#   One module = one static library built from src/**.cpp (headers rooted at src/)
#   plus, when tests are on, one GoogleTest executable from tests/**.cpp.
# talmex_fuzz_target(NAME <name> SOURCE <file> CORPUS <dir> DEPS <targets...>)
#   A libFuzzer entry point. Always built as a ctest that replays its committed
#   corpus; with TALMEX_FUZZ also as a real libFuzzer binary.
# talmex_test_helper(NAME <exe> SOURCE <file> DEPS <targets...> FOR <tests> DEFINE <macro>)
#   A small program that the tests executable FOR runs as a child process; it
#   is built with the tests, which find its path in the macro.

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_CXX_COMPILER_LAUNCHER "${CCACHE_PROGRAM}" CACHE STRING "" FORCE)
  set(CMAKE_C_COMPILER_LAUNCHER "${CCACHE_PROGRAM}" CACHE STRING "" FORCE)
endif()

# With Ninja, automoc reruns only when a file of its recorded depfile changes,
# so a header added to a glob between builds would be missed. When the source
# list of a target changes, drop the autogen timestamp so automoc runs again.
function(talmex_autogen_follows_sources target sources)
  set(list_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_sources.txt")
  string(REPLACE ";" "\n" content "${sources}")
  set(old_content "")
  if(EXISTS "${list_file}")
    file(READ "${list_file}" old_content)
  endif()
  if(NOT old_content STREQUAL "${content}")
    file(REMOVE "${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp")
    file(WRITE "${list_file}" "${content}")
  endif()
endfunction()

function(talmex_module)
  cmake_parse_arguments(M "" "NAME" "DEPS;TEST_DEPS;RESOURCES" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       "${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/src/*.h")
  add_library(${M_NAME} STATIC ${srcs} ${M_RESOURCES})
  talmex_autogen_follows_sources(${M_NAME} "${srcs}")
  target_include_directories(${M_NAME} PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/src")
  target_link_libraries(${M_NAME} PUBLIC Qt6::Core ${M_DEPS})

  if(TALMEX_BUILD_TESTS AND EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/tests")
    file(GLOB_RECURSE tsrcs CONFIGURE_DEPENDS
         "${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/tests/*.h")
    if(tsrcs)
      add_executable(${M_NAME}_tests ${tsrcs})
      talmex_autogen_follows_sources(${M_NAME}_tests "${tsrcs}")
      target_include_directories(${M_NAME}_tests PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/tests")
      target_link_libraries(${M_NAME}_tests PRIVATE ${M_NAME} ${M_TEST_DEPS} test_support)
      target_compile_definitions(${M_NAME}_tests PRIVATE
        TALMEX_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
        TALMEX_BINARY_DIR="${CMAKE_BINARY_DIR}")
      gtest_discover_tests(${M_NAME}_tests DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
    endif()
  endif()
endfunction()

function(talmex_fuzz_target)
  cmake_parse_arguments(F "" "NAME;SOURCE;CORPUS" "DEPS" ${ARGN})
  if(TALMEX_BUILD_TESTS)
    add_executable(${F_NAME}_replay ${F_SOURCE})
    target_link_libraries(${F_NAME}_replay PRIVATE ${F_DEPS} fuzz_replay_main)
    add_test(NAME ${F_NAME}_corpus COMMAND ${F_NAME}_replay "${F_CORPUS}")
  endif()
  if(TALMEX_FUZZ)
    add_executable(${F_NAME}_fuzzer ${F_SOURCE})
    target_compile_options(${F_NAME}_fuzzer PRIVATE -fsanitize=fuzzer)
    target_link_options(${F_NAME}_fuzzer PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${F_NAME}_fuzzer PRIVATE ${F_DEPS})
  endif()
endfunction()

function(talmex_test_helper)
  cmake_parse_arguments(H "" "NAME;SOURCE;FOR;DEFINE" "DEPS" ${ARGN})
  if(NOT TALMEX_BUILD_TESTS)
    return()
  endif()
  add_executable(${H_NAME} ${H_SOURCE})
  target_link_libraries(${H_NAME} PRIVATE ${H_DEPS})
  if(TARGET ${H_FOR})
    add_dependencies(${H_FOR} ${H_NAME})
    target_compile_definitions(${H_FOR} PRIVATE "${H_DEFINE}=\"$<TARGET_FILE:${H_NAME}>\"")
  endif()
endfunction()
