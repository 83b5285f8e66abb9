qv_bench(memory SOURCES bench_memory.cpp DEPS qv_app qv_regex_analysis_commands qv_reports qv_file_model)
# The save of a table to a file goes through the write guard, which reads the preferences.
target_include_directories(bench_memory PRIVATE ${PROJECT_SOURCE_DIR}/tests)
