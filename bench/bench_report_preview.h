#pragma once
// The generated report panel in the real window under Xvfb: a report of 30,559 result rows
// generated and shown as HTML (until its last row is in the preview's frame) against the same
// report as PDF (until the panel names the file), both from the choice of the format.
#include <filesystem>

namespace qv::bench {

// Prints the figures; the report's log is written into `dir`.
int preview_report(const std::filesystem::path& dir);

}  // namespace qv::bench
