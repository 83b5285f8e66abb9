qv_require(httplib)
qv_bench(tool_server SOURCES bench_tool_server.cpp DEPS qv_mcp qv_prefs qv::httplib nlohmann_json::nlohmann_json)
