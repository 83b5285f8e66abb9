# The window's re-runs go through the real executable and the end-to-end harness.
if(TARGET quorvane AND TARGET GTest::gtest)
  qv_require(httplib)
  qv_require(openssl)
  qv_bench(memory
    SOURCES bench_memory.cpp ${PROJECT_SOURCE_DIR}/tests/support/window_harness.cpp
            ${PROJECT_SOURCE_DIR}/tests/support/analysis_tab.cpp ${PROJECT_SOURCE_DIR}/tests/support/screenshot_image.cpp
    DEPS qv_app qv_regex_analysis_commands qv_reports qv_file_model qv::httplib qv::openssl GTest::gtest
         nlohmann_json::nlohmann_json)
  # The save of a table to a file goes through the write guard, which reads the preferences.
  target_include_directories(bench_memory PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(bench_memory PRIVATE QV_QUORVANE_BINARY="$<TARGET_FILE:quorvane>")
  add_dependencies(bench_memory quorvane)
endif()
