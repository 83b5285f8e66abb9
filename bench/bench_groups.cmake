qv_bench(groups SOURCES bench_groups.cpp DEPS qv_regex_analysis_engine qv_file_model)
