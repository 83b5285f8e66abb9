qv_bench(chain SOURCES bench_chain.cpp DEPS qv_regex_analysis_commands qv_file_model)
