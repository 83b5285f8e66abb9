#pragma once
// Reading generated files back with the programs people read them with: Python's csv module and
// an HTML checker (html-validate from the web user interface's npm packages).
#include <filesystem>
#include <string>
#include <vector>

namespace qv::reports::testing {

// The records of a CSV file as `csv.reader(open(path, newline=""))` gives them.
std::vector<std::vector<std::string>> python_csv_records(const std::filesystem::path& csv);

// The checker's report on HTML files (its recommended rules, inline styles allowed: they carry
// the colours of the data); empty when it finds nothing.
std::string html_checker_errors(const std::vector<std::filesystem::path>& html_files);

}  // namespace qv::reports::testing
