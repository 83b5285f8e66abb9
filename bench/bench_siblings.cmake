qv_bench(siblings SOURCES bench_siblings.cpp DEPS qv_regex_analysis_commands)
