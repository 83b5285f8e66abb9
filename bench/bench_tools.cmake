qv_require(httplib)
qv_bench(tools SOURCES bench_tools.cpp DEPS qv_mcp qv_prefs qv_regex_analysis_commands qv_file_model qv::httplib nlohmann_json::nlohmann_json)
