qv_bench(sort SOURCES bench_sort.cpp DEPS qv_regex_analysis_model qv_runtime)
