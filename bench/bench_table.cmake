# The table viewer in the real window: needs the executable and the end-to-end harness (built with the tests).
if(TARGET quorvane AND TARGET GTest::gtest)
  qv_require(httplib)
  qv_require(openssl)
  qv_bench(table
    SOURCES bench_table.cpp ${PROJECT_SOURCE_DIR}/tests/support/window_harness.cpp
            ${PROJECT_SOURCE_DIR}/tests/support/analysis_tab.cpp ${PROJECT_SOURCE_DIR}/tests/support/screenshot_image.cpp
    DEPS qv::httplib qv::openssl GTest::gtest nlohmann_json::nlohmann_json)
  target_include_directories(bench_table PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(bench_table PRIVATE QV_QUORVANE_BINARY="$<TARGET_FILE:quorvane>")
  add_dependencies(bench_table quorvane)
endif()
