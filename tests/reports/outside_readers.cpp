/*
 * Hands files to python3 and html-validate through shell commands and returns what they print. A
 * failed run comes back as an ordinary result, so the comparison in a test fails and shows the
 * reason.
 */
#include "reports/outside_readers.h"

#include "reports/pdf_tools.h"

#include <nlohmann/json.hpp>

namespace qv::reports::testing {

namespace fs = std::filesystem;

namespace {
std::string shell_word(const fs::path& path) { return "'" + path.string() + "'"; }
const fs::path kFixtures = fs::path(QV_FIXTURES_DIR);
}  // namespace

std::vector<std::vector<std::string>> python_csv_records(const fs::path& csv) {
  // Holds no double quotes, as the command below puts it between them. newline='' keeps line ends
  // inside fields as they are.
  const std::string script =
      "import csv, json, sys; print(json.dumps(list(csv.reader(open(sys.argv[1], newline='', encoding='utf-8')))))";
  int status = 0;
  const std::string out = command_output("python3 -c \"" + script + "\" " + shell_word(csv), &status);
  if (status != 0) return {{"python3 failed: " + out}};
  return nlohmann::json::parse(out).get<std::vector<std::vector<std::string>>>();
}

std::string html_checker_errors(const std::vector<fs::path>& html_files) {
  const fs::path checker = kFixtures / ".." / ".." / "ui" / "node_modules" / ".bin" / "html-validate";
  // A non-empty answer, so a missing checker fails the test and does not pass for a page without
  // errors.
  if (!fs::exists(checker)) return "html-validate is not installed: run scripts/deps.sh";
  std::string command = shell_word(checker) + " --config " + shell_word(kFixtures / "reports" / "html-validate.json");
  for (const fs::path& html : html_files) command += " " + shell_word(html);
  int status = 0;
  const std::string out = command_output(command + " 2>&1", &status);
  return status == 0 ? std::string() : out;
}

}  // namespace qv::reports::testing
