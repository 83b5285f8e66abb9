#pragma once
// The command line: help, the test-mode argument, the worker cap and the launch options, read in
// that order into one outcome. Nothing here prints or touches the environment.
#include "app/launch_config.h"
#include "base/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qv::app::cli_launch {

// The usage text with `program` (the first process argument, as given) in place of each {0}.
std::string usage_text(std::string_view program);

// Arguments after the program path with one "=<value>" option taken out.
template <typename T>
struct Extracted {
  std::vector<std::string> rest;
  std::optional<T> value;
};

// `-enable_test_mode=<port>` (either dash form, at most once).
Result<Extracted<uint16_t>> extract_test_mode_arg(std::vector<std::string> args);

// `-threads=<n>` (either dash form, at most once, n >= 1).
Result<Extracted<uint64_t>> extract_worker_cap(std::vector<std::string> args);

// The launch options in their order; `testModePort` is left for the caller.
Result<LaunchConfig> parse_launch_mode_args(const std::vector<std::string>& args);

struct ShowHelp {};
struct Launch {
  LaunchConfig config;
  std::optional<uint64_t> worker_cap;
};
// `std::string`: the command-line error message (printed after "Error: ").
using Outcome = std::variant<ShowHelp, Launch, std::string>;

// Reads the arguments after the program path.
Outcome read_command_line(const std::vector<std::string>& args);

}  // namespace qv::app::cli_launch
