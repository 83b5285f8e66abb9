qv_bench(spill SOURCES bench_spill.cpp DEPS qv_regex_analysis_model)
