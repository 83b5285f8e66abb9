# The viewer's "Save as" entries in the real window: needs the executable and the end-to-end harness.
if(TARGET quorvane AND TARGET GTest::gtest)
  qv_require(httplib)
  qv_require(openssl)
  qv_require(x11)
  qv_bench(save
    SOURCES bench_save.cpp ${PROJECT_SOURCE_DIR}/tests/support/window_harness.cpp
            ${PROJECT_SOURCE_DIR}/tests/support/analysis_tab.cpp ${PROJECT_SOURCE_DIR}/tests/support/screenshot_image.cpp
            ${PROJECT_SOURCE_DIR}/tests/support/viewer_menu.cpp ${PROJECT_SOURCE_DIR}/tests/support/x11_input.cpp
    DEPS qv::httplib qv::openssl qv::x11 GTest::gtest nlohmann_json::nlohmann_json)
  target_include_directories(bench_save PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(bench_save PRIVATE QV_QUORVANE_BINARY="$<TARGET_FILE:quorvane>")
  add_dependencies(bench_save quorvane)
endif()
