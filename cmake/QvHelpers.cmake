# qv_library(<name> [SOURCES ...] [DEPS ...]): the static library qv_<name> of one src/ folder
# (an interface library while the folder has headers only).
# Headers are included as "<folder>/<file>.h" from src/.
function(qv_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  if(NOT ARG_SOURCES)
    add_library(qv_${name} INTERFACE)
    target_include_directories(qv_${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(qv_${name} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(qv_${name} STATIC ${ARG_SOURCES})
  target_include_directories(qv_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(qv_${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# qv_without_debug_info(<target>): the target's own sources compile without debug information
# unless QV_TEST_DEBUG_INFO is on. Debug information made up nearly half the compile time of the
# test and benchmark programs, whose failures are read from their output.
option(QV_TEST_DEBUG_INFO "Debug information in the test and benchmark programs" OFF)
function(qv_without_debug_info target)
  if(NOT QV_TEST_DEBUG_INFO)
    target_compile_options(${target} PRIVATE -g0)
  endif()
endfunction()

# qv_test(<name> [WINDOW] SOURCES ... DEPS ...): one GoogleTest executable, its tests registered
# with CTest. WINDOW marks tests that start an X server and a web view: they run one at a time,
# since several WebKit processes at once starve a small machine and make time-outs flaky.
function(qv_test name)
  cmake_parse_arguments(ARG "WINDOW" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE QV_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures")
  qv_without_debug_info(${name})
  if(ARG_WINDOW)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 30 PROPERTIES RESOURCE_LOCK display)
  else()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 30)
  endif()
endfunction()

# qv_test_runs_quorvane(<test>): the test starts the real executable, whose path it gets as
# QV_QUORVANE_BINARY; the executable is built first.
function(qv_test_runs_quorvane name)
  target_compile_definitions(${name} PRIVATE QV_QUORVANE_BINARY="$<TARGET_FILE:quorvane>")
  add_dependencies(${name} quorvane)
endfunction()

# qv_test_links_no_gtk(<target>...): a test per program that fails when the program links a GTK
# library, so the core stays usable without the window.
function(qv_test_links_no_gtk)
  foreach(target IN LISTS ARGN)
    add_test(NAME ${target}_links_no_gtk
             COMMAND sh -c "libraries=$(ldd \"$1\") && test \"$(echo \"$libraries\" | grep -c gtk)\" -eq 0"
                     sh $<TARGET_FILE:${target}>)
  endforeach()
endfunction()
