qv_bench(report SOURCES bench_report.cpp DEPS qv_reports)
target_compile_definitions(bench_report PRIVATE QV_RESOURCE_DIR="${QV_RESOURCE_DIR}")
add_dependencies(bench_report qv_report_fonts)
