# talmex_module(NAME <lib> [DEPS <targets...>] [TEST_DEPS <targets...>])
#   One module = one static library built from src/**.cpp (headers rooted at src/)
#   plus, when tests are on, one GoogleTest executable from tests/**.cpp.
# talmex_fuzz_target(NAME <name> SOURCE <file> CORPUS <dir> DEPS <targets...>)
#   A libFuzzer entry point. Always built as a ctest that replays its committed
#   corpus; with TALMEX_FUZZ also as a real libFuzzer binary.
# talmex_test_helper(NAME <exe> SOURCE <file> DEPS <targets...> FOR <tests> DEFINE <macro>)
#   A small program that the tests executable FOR runs as a child process; it
#   is built beside the tests, which find it with
#   test_support::besideTestProgram(<macro>) (the macro holds its file name
#   only, so no checkout path enters the compiler cache).

# Unity builds: each module's sources are compiled in batches of
# TALMEX_UNITY_BATCH_SIZE files included into one translation unit, so the Qt,
# gtest and standard headers are parsed once per batch instead of once per
# file. Helpers in anonymous namespaces must therefore be unique within a
# module (library and tests each), and no .cpp may leave a macro defined.
# -DTALMEX_UNITY_BUILD=OFF compiles file by file (clearer errors while editing).
# The batch files include the sources relative to the module folder (CMake's
# own unity files use absolute paths), so a build in another clone of the
# repository hits the compiler cache.
option(TALMEX_UNITY_BUILD "Compile each module in batches of included sources" ON)
set(TALMEX_UNITY_BATCH_SIZE 16 CACHE STRING "Source files per unity batch")

function(talmex_unity target)
  if(NOT TALMEX_UNITY_BUILD)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  list(FILTER sources INCLUDE REGEX "\\.cpp$")
  list(SORT sources)
  list(LENGTH sources count)
  if(count LESS 2)
    return()
  endif()
  set(batch_dir "${CMAKE_CURRENT_BINARY_DIR}/${target}_unity")
  set(batch 0)
  set(in_batch 0)
  set(content "")
  set(batch_files)
  foreach(source IN LISTS sources ITEMS "")
    if(NOT source STREQUAL "")
      file(RELATIVE_PATH relative "${CMAKE_CURRENT_SOURCE_DIR}" "${source}")
      string(APPEND content "#include \"${relative}\"\n")
      math(EXPR in_batch "${in_batch} + 1")
    endif()
    if(in_batch GREATER 0 AND (in_batch EQUAL TALMEX_UNITY_BATCH_SIZE OR source STREQUAL ""))
      set(batch_file "${batch_dir}/unity_${batch}.cpp")
      file(CONFIGURE OUTPUT "${batch_file}" CONTENT "${content}" @ONLY)
      list(APPEND batch_files "${batch_file}")
      math(EXPR batch "${batch} + 1")
      set(in_batch 0)
      set(content "")
    endif()
  endforeach()
  # The sources stay in the target (automoc scans them, IDEs list them) but
  # are compiled only through the batches.
  set_source_files_properties(${sources} TARGET_DIRECTORY ${target} PROPERTIES HEADER_FILE_ONLY ON)
  set_source_files_properties(${batch_files} PROPERTIES SKIP_AUTOGEN ON)
  target_sources(${target} PRIVATE ${batch_files})
  target_include_directories(${target} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}")
  # GCC takes the included sources for headers and warns about every test
  # fixture in an anonymous namespace.
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
endfunction()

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

# Turns AUTOMOC off for every target of the given folders whose sources and
# headers hold no Q_OBJECT, Q_GADGET or Q_NAMESPACE. The files of such a target
# become configure dependencies: once one of them gains a meta-object macro,
# the next build reruns CMake and turns automoc on instead of failing to link
# with an undefined vtable.
function(talmex_automoc_only_where_needed)
  foreach(folder IN LISTS ARGN)
    set(dir "${PROJECT_SOURCE_DIR}/${folder}")
    if(NOT EXISTS "${dir}/CMakeLists.txt")
      continue()
    endif()
    get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(automoc ${target} AUTOMOC)
      if(NOT automoc)
        continue()
      endif()
      get_target_property(sources ${target} SOURCES)
      get_target_property(source_dir ${target} SOURCE_DIR)
      set(needs_moc FALSE)
      set(scanned)
      foreach(source IN LISTS sources)
        if(NOT IS_ABSOLUTE "${source}")
          set(source "${source_dir}/${source}")
        endif()
        if(source MATCHES "\\.(h|cpp)$" AND EXISTS "${source}")
          list(APPEND scanned "${source}")
          file(STRINGS "${source}" hits REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE" LIMIT_COUNT 1)
          if(hits)
            set(needs_moc TRUE)
            break()
          endif()
        endif()
      endforeach()
      if(NOT needs_moc)
        set_target_properties(${target} PROPERTIES AUTOMOC OFF)
        set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${scanned})
      endif()
    endforeach()
  endforeach()
endfunction()

# Registers the cases of a GoogleTest executable with ctest, found when ctest
# runs (the executable is listed again whenever it is newer than its list).
# By default one ctest test per test suite (see TalmexTestSuites.cmake), named
# after the suite; with -DTALMEX_TEST_PER_CASE=ON one per case, named
# <Suite>.<Case>, as a slower way to run cases in processes of their own.
option(TALMEX_TEST_PER_CASE "Register every test case with ctest as a process of its own" OFF)
set(TALMEX_TEST_SUITES_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/TalmexTestSuites.cmake")

function(talmex_add_tests target)
  if(TALMEX_TEST_PER_CASE)
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
    return()
  endif()
  set(base "${CMAKE_CURRENT_BINARY_DIR}/${target}")
  set(list_file "${base}_suites.cmake")
  string(CONCAT content
    "if(EXISTS \"$<TARGET_FILE:${target}>\")\n"
    "  if(NOT EXISTS \"${list_file}\" OR\n"
    "     NOT \"${list_file}\" IS_NEWER_THAN \"$<TARGET_FILE:${target}>\" OR\n"
    "     NOT \"${list_file}\" IS_NEWER_THAN \"\${CMAKE_CURRENT_LIST_FILE}\" OR\n"
    "     NOT \"${list_file}\" IS_NEWER_THAN \"${TALMEX_TEST_SUITES_SCRIPT}\")\n"
    "    include(\"${TALMEX_TEST_SUITES_SCRIPT}\")\n"
    "    talmex_test_suites_impl(EXECUTABLE \"$<TARGET_FILE:${target}>\"\n"
    "      WORKING_DIR \"${CMAKE_CURRENT_BINARY_DIR}\" CTEST_FILE \"${list_file}\"\n"
    "      DISCOVERY_TIMEOUT 60 TIMEOUT_BASE 300 TIMEOUT_PER_CASE 30)\n"
    "  endif()\n"
    "  include(\"${list_file}\")\n"
    "else()\n"
    "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
    "endif()\n")
  file(GENERATE OUTPUT "${base}_include.cmake" CONTENT "${content}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${base}_include.cmake")
endfunction()

function(talmex_module)
  cmake_parse_arguments(M "" "NAME" "DEPS;TEST_DEPS;RESOURCES" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       "${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/src/*.h")
  add_library(${M_NAME} STATIC ${srcs} ${M_RESOURCES})
  talmex_autogen_follows_sources(${M_NAME} "${srcs}")
  talmex_unity(${M_NAME})
  target_include_directories(${M_NAME} PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/src")
  target_link_libraries(${M_NAME} PUBLIC Qt6::Core ${M_DEPS})

  if(TALMEX_BUILD_TESTS AND EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/tests")
    file(GLOB_RECURSE tsrcs CONFIGURE_DEPENDS
         "${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/tests/*.h")
    if(tsrcs)
      add_executable(${M_NAME}_tests ${tsrcs})
      talmex_autogen_follows_sources(${M_NAME}_tests "${tsrcs}")
      talmex_unity(${M_NAME}_tests)
      target_include_directories(${M_NAME}_tests PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/tests")
      target_link_libraries(${M_NAME}_tests PRIVATE ${M_NAME} ${M_TEST_DEPS} test_support)
      target_compile_definitions(${M_NAME}_tests PRIVATE
        TALMEX_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
        TALMEX_BINARY_DIR="${CMAKE_BINARY_DIR}")
      talmex_add_tests(${M_NAME}_tests)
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
    target_compile_definitions(${H_FOR} PRIVATE "${H_DEFINE}=\"$<TARGET_FILE_NAME:${H_NAME}>\"")
  endif()
endfunction()
