qv_bench(run SOURCES bench_run.cpp DEPS qv_regex_analysis_commands qv_file_model)
