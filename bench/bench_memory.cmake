qv_bench(memory SOURCES bench_memory.cpp DEPS qv_regex_analysis_commands qv_file_model)
