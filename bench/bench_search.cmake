qv_bench(search SOURCES bench_search.cpp DEPS qv_regex_analysis_engine qv_file_model)
