qv_bench(index SOURCES bench_index.cpp DEPS qv_file_model)
