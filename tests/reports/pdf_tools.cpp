/*
 * Runs PDF command-line tools through the shell and picks the wanted values from their printed
 * output. Tests first write bytes to a file in a folder of their own, then pass its path to the
 * readers. A reader whose tool fails gives an empty string, -1 or false instead of throwing, so
 * the caller's expectation fails.
 */
#include "reports/pdf_tools.h"

#include "reports/report_fonts.h"
#include "support/scoped.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>

namespace qv::reports::testing {

namespace fs = std::filesystem;

std::string command_output(const std::string& command, int* status) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  // pclose waits for the command and returns its raw wait status, which is zero only for a normal
  // exit with code 0. If popen failed, the caller's status was left untouched.
  const int rc = ::pclose(pipe);
  if (status) *status = rc;
  return out;
}

namespace {
// Quotes make the shell take a path with spaces as one argument.
std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// The program's folder of written PDFs, removed when the program ends, after a failure as well.
const fs::path& pdf_folder() {
  static const qv::testing::ScopedTempDir folder;
  return folder.path();
}
}  // namespace

// Must run inside a test, since the folder is named after the current one. A second call with the
// same name in one test replaces the file, so read the first before writing again.
fs::path write_temp_pdf(const std::string& bytes, const std::string& name) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const fs::path folder = pdf_folder() / (std::string(info->test_suite_name()) + "." + info->name());
  fs::create_directories(folder);
  fs::path path = folder / name;
  // The temporary stream closes at the end of this statement, so the bytes are on disk before
  // another process opens the file.
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

std::string pdf_text(const fs::path& pdf) { return command_output("pdftotext -q " + quoted(pdf) + " - 2>/dev/null"); }

std::string pdf_layout_text(const fs::path& pdf) {
  return command_output("pdftotext -q -layout " + quoted(pdf) + " - 2>/dev/null");
}

// The same number as first and last page limits the output to that page.
std::string pdf_page_text(const fs::path& pdf, int page) {
  const std::string n = std::to_string(page);
  return command_output("pdftotext -q -f " + n + " -l " + n + " " + quoted(pdf) + " - 2>/dev/null");
}

double pdf_word_height(const fs::path& pdf, const std::string& word) {
  const std::string boxes = command_output("pdftotext -q -bbox " + quoted(pdf) + " - 2>/dev/null");
  // Groups 1 and 2 are the top and bottom edges and group 3 is the word, so yMin 70.5 and yMax
  // 82.5 give a height of 12.
  static const std::regex kWord(
      R"re(<word xMin="[-\d.]+" yMin="([-\d.]+)" xMax="[-\d.]+" yMax="([-\d.]+)">([^<]*)</word>)re");
  for (auto it = std::sregex_iterator(boxes.begin(), boxes.end(), kWord); it != std::sregex_iterator(); ++it) {
    if ((*it)[3] == word) return std::stod((*it)[2]) - std::stod((*it)[1]);
  }
  return -1;
}

int pdf_pages(const fs::path& pdf) {
  const std::string info = command_output("pdfinfo " + quoted(pdf) + " 2>/dev/null");
  std::smatch match;
  // Without a "Pages:" line, as for an unreadable file, -1 fails both equality and lower-bound
  // checks.
  if (!std::regex_search(info, match, std::regex(R"(Pages:\s+(\d+))"))) return -1;
  return std::stoi(match[1]);
}

std::string pdf_page_size(const fs::path& pdf) {
  const std::string info = command_output("pdfinfo " + quoted(pdf) + " 2>/dev/null");
  std::smatch match;
  // The match ends at "pts", which leaves out the paper name that pdfinfo may add, such as "(A4)".
  if (!std::regex_search(info, match, std::regex(R"(Page size:\s+([\d.]+ x [\d.]+ pts))"))) return "";
  return match[1];
}

std::string pdf_fonts(const fs::path& pdf) { return command_output("pdffonts " + quoted(pdf) + " 2>/dev/null"); }

bool qpdf_check_ok(const fs::path& pdf) {
  // Starts as a failure so that a command that could not be launched does not pass. qpdf also
  // exits with a nonzero code for warnings, so these fail the check too.
  int status = -1;
  command_output("qpdf --check " + quoted(pdf) + " >/dev/null 2>&1", &status);
  return status == 0;
}

void use_built_resources() { set_bundle_resource_dir(QV_RESOURCE_DIR); }

}  // namespace qv::reports::testing
