qv_bench(report SOURCES bench_report.cpp DEPS qv_reports)
target_compile_definitions(bench_report PRIVATE QV_RESOURCE_DIR="${QV_RESOURCE_DIR}")
add_dependencies(bench_report qv_report_fonts)
# The "preview" section drives the real window: built where the executable and the end-to-end
# harness are (with the tests).
if(TARGET quorvane AND TARGET GTest::gtest)
  qv_require(httplib)
  target_sources(bench_report PRIVATE bench_report_preview.cpp ${PROJECT_SOURCE_DIR}/tests/support/window_harness.cpp)
  target_link_libraries(bench_report PRIVATE qv::httplib GTest::gtest nlohmann_json::nlohmann_json)
  target_include_directories(bench_report PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(bench_report PRIVATE QV_QUORVANE_BINARY="$<TARGET_FILE:quorvane>" QV_BENCH_REPORT_PREVIEW)
  add_dependencies(bench_report quorvane)
endif()
