# The viewer in the real window: needs the executable and the end-to-end harness (built with the tests).
if(TARGET quorvane AND TARGET GTest::gtest)
  qv_require(httplib)
  qv_require(x11)
  qv_bench(viewer
    SOURCES bench_viewer.cpp ${PROJECT_SOURCE_DIR}/tests/support/window_harness.cpp
            ${PROJECT_SOURCE_DIR}/tests/support/x11_input.cpp
    DEPS qv_file_model qv::httplib qv::x11 GTest::gtest nlohmann_json::nlohmann_json)
  target_include_directories(bench_viewer PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(bench_viewer PRIVATE QV_QUORVANE_BINARY="$<TARGET_FILE:quorvane>")
  add_dependencies(bench_viewer quorvane)
endif()
