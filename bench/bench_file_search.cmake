qv_bench(file_search SOURCES bench_file_search.cpp DEPS qv_file_model)
