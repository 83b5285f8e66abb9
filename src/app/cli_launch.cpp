/*
 * Turns the process arguments into one outcome in stages: a help flag anywhere wins, then the two
 * "=" options are taken out, and what remains must be a known launch option. Each stage passes on
 * the arguments it did not consume, so the launch parser never sees the extracted ones. Launch
 * options are first read into a LaunchConfig; only then are their combinations checked and the
 * mode chosen, so their order does not affect the mode. The first error in any stage ends the
 * reading and becomes the outcome's string.
 */
#include "app/cli_launch.h"

#include "app/test_mode.h"
#include "text/numbers.h"
#include "text/unicode.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <limits>

namespace qv::app::cli_launch {
namespace {

// usage_text fills in {0} by plain search, not through a formatter, so other braces in this text
// would need no doubling.
constexpr std::string_view kUsage = R"usage(Quorvane — command-line usage
================================

Run the app (normal GUI):
  {0}
  {0} [options]

Open the GUI with a workspace already loaded:
  {0} --batchfile <path.qvbatch>
  {0} --logfile <path.log> --session <path.qvsession>

Headless batch (no window, run all enabled workspaces, then exit — exit code 0 / 1):
  {0} --batch --batchfile <path.qvbatch>
  {0} --batch --logfile <path.log> --session <path.qvsession>

Optional (any mode above):
  --reportdir <dir>         Override Preferences report root for this run (generated reports /
                            autosave). Does not change saved preferences.

  --spill                   Enable disk-backed (JSONL) result storage for this session,
                            overriding whatever is saved in Preferences. Results that exceed
                            the spill threshold are streamed to disk instead of held in RAM.
  --nospill                 Disable disk-backed result storage for this session.

  --spilldir <dir>          Directory for JSONL spill files (requires --spill, or spill already
                            enabled in Preferences). Empty / omitted = automatic (app data dir).

  --spillthreshold <lines>  Line count above which a node spills to disk (default 10000).
                            Only meaningful when spill is active.

Testing (any mode above):
  -enable_test_mode=<port>  Start the AI testing/automation bridge for THIS process only:
                            an MCP server on http://127.0.0.1:<port>/mcp (+ WebSocket
                            on <port>+1) that can drive the GUI (page scripts, screenshots,
                            command calls) — used by the outside test runner. Localhost
                            only. Each instance may use a different port, so several can run
                            concurrently. Never enabled without this flag.
  -threads=<n>              Cap the worker threads this process spawns (async runtime / data
                            pool; default one per CPU) — for shared compute hosts. Works with
                            every mode above.

Help:
  --help, -h                Show this text and exit (no GUI).


)usage";

// The option name of an argument: the part before its first "=", or all of it.
std::string_view option_name(std::string_view arg) { return arg.substr(0, arg.find('=')); }

// Takes out the one "-<name>=<value>" argument (either dash form): a missing "=" gives
// "-<name> requires <noun>: -<name>=<placeholder>", a bad value "-<name>: <reason>", a repeat
// "-<name> given more than once". A bad first value is reported before a repeat.
template <typename T, typename ReadValue>
Result<Extracted<T>> extract_equals_option(std::vector<std::string> args, std::string_view name, std::string_view noun,
                                           std::string_view placeholder, ReadValue read_value) {
  const std::string one_dash = fmt::format("-{}", name);
  const std::string two_dash = fmt::format("--{}", name);
  const auto is_option = [&](const std::string& arg) {
    // The whole name is compared, so "-threadsafe=1" is not taken for "-threads", while a bare
    // "-threads" matches and gets the missing value error below.
    const std::string_view head = option_name(arg);
    return head == one_dash || head == two_dash;
  };
  Extracted<T> out;
  bool found = false;
  for (std::string& arg : args) {
    if (!is_option(arg)) {
      // The other arguments keep their order, which read_options needs to pair an option with the
      // value after it.
      out.rest.push_back(std::move(arg));
      continue;
    }
    // Tested before the value is read, so "-threads=2 -threads=x" reports the repeat, not the bad
    // number.
    if (found) return errorf("{} given more than once", one_dash);
    found = true;
    const size_t equals = arg.find('=');
    if (equals == std::string::npos) return errorf("{} requires {}: {}=<{}>", one_dash, noun, one_dash, placeholder);
    // Only the first "=" separates: "-threads=4=5" hands "4=5" to the reader, and "-threads="
    // hands it an empty value.
    Result<T> value = read_value(std::string_view(arg).substr(equals + 1));
    if (!value) return errorf("{}: {}", one_dash, value.error());
    out.value = std::move(value).value();
  }
  return out;
}

bool is_help(const std::string& arg) { return arg == "-h" || arg == "--help"; }

enum class ValueKind { Path, Port, Threshold };

struct ValueOption {
  std::string_view name;
  ValueKind kind;
  std::string_view missing;                                  // what the option requires, after "<option> requires "
  // Must be set on every Path row, because store_value writes through it unchecked; the other
  // kinds have fixed target fields and leave it null.
  std::optional<std::string> LaunchConfig::*path = nullptr;  // where a path value goes
};

// The array size must equal the number of rows: a larger one would add entries with an empty name,
// which an empty argument would match.
constexpr std::array<ValueOption, 7> kValueOptions{{
    {"--batchfile", ValueKind::Path, "a path", &LaunchConfig::batchfile},
    {"--logfile", ValueKind::Path, "a path", &LaunchConfig::logfile},
    {"--session", ValueKind::Path, "a path", &LaunchConfig::session},
    {"--reportdir", ValueKind::Path, "a directory path", &LaunchConfig::report_dir},
    {"--spilldir", ValueKind::Path, "a directory path", &LaunchConfig::spill_dir},
    {"--port", ValueKind::Port, "a port number"},
    {"--spillthreshold", ValueKind::Threshold, "an integer"},
}};

// Options read one by one, the first error ending the reading; the mode is chosen afterwards.
struct OptionsRead {
  LaunchConfig config;
  bool batch = false;
};

Status store_value(const ValueOption& option, const std::string& value, LaunchConfig& c) {
  switch (option.kind) {
    case ValueKind::Path: {
      // Catches a forgotten value: in "--logfile --session x" the path would otherwise become
      // "--session". An empty value passes, and for the workspace paths given() later treats it as
      // absent.
      if (!value.empty() && value.front() == '-') return errorf("{} path must not start with '-'", option.name);
      c.*option.path = value;
      return success();
    }
    case ValueKind::Port: {
      const std::optional<uint64_t> port = text::parse_u64_decimal(value);
      // The range is checked on the 64-bit number, before the cast: 65536 would otherwise narrow
      // to 0.
      if (!port || *port == 0 || *port > std::numeric_limits<uint16_t>::max())
        return errorf("--port must be a valid port number (1–65535), got '{}'", value);
      c.mcp_port = static_cast<uint16_t>(*port);
      return success();
    }
    case ValueKind::Threshold:
      c.spill_threshold = text::parse_u64_decimal(value);
      if (!c.spill_threshold) return errorf("--spillthreshold must be a positive integer, got '{}'", value);
      return success();
  }
  return success();
}

Result<OptionsRead> read_options(const std::vector<std::string>& args) {
  OptionsRead read;
  LaunchConfig& c = read.config;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--mcp") {
      c.mcp_mode = true;
      continue;
    }
    if (arg == "--batch") {
      read.batch = true;
      continue;
    }
    if (arg == "--spill") {
      c.spill_enabled = true;
      continue;
    }
    if (arg == "--nospill") {
      // The later of --spill and --nospill wins, since each overwrites the same field.
      c.spill_enabled = false;
      continue;
    }
    const auto option =
        std::find_if(kValueOptions.begin(), kValueOptions.end(), [&](const ValueOption& o) { return o.name == arg; });
    // Names must match exactly, so "--logfile=a.log" is unknown here; the value has to be the next
    // argument.
    if (option == kValueOptions.end()) return errorf("Unknown argument: {}. Use --help for usage.", arg);
    if (i + 1 == args.size()) return errorf("{} requires {}", option->name, option->missing);
    // Advancing i consumes the value so that the loop does not read it as an option; the check
    // above ensures it exists. A repeated option overwrites the earlier value.
    QV_TRY_STATUS(store_value(*option, args[++i], c));
  }
  return read;
}

bool given(const std::optional<std::string>& path) { return path && !path->empty(); }

}  // namespace

std::string usage_text(std::string_view program) {
  std::string out;
  std::string_view rest = kUsage;
  for (size_t at; (at = rest.find("{0}")) != std::string_view::npos;) {
    out.append(rest.substr(0, at)).append(program);
    // Skips the three characters of "{0}". The inserted program name is never searched, so a "{0}"
    // inside it cannot cause another replacement.
    rest.remove_prefix(at + 3);
  }
  return out.append(rest);
}

Result<Extracted<uint16_t>> extract_test_mode_arg(std::vector<std::string> args) {
  return extract_equals_option<uint16_t>(
      std::move(args), "enable_test_mode", "a port", "port", [](std::string_view value) -> Result<uint16_t> {
        QV_TRY_ASSIGN(std::optional<uint16_t> port, test_mode::port_from_value(value));
        return *port;
      });
}

Result<Extracted<uint64_t>> extract_worker_cap(std::vector<std::string> args) {
  return extract_equals_option<uint64_t>(
      std::move(args), "threads", "a count", "n", [](std::string_view value) -> Result<uint64_t> {
        // Surrounding whitespace is dropped before parsing, so a quoted "-threads= 4 " gives 4,
        // while the error message shows the value untrimmed.
        const std::optional<uint64_t> count = text::parse_u64_decimal(text::trim_unicode(value));
        if (!count) return errorf("'{}' is not a positive integer", value);
        if (*count == 0) return error("must be at least 1");
        return *count;
      });
}

Result<LaunchConfig> parse_launch_mode_args(const std::vector<std::string>& args) {
  QV_TRY_ASSIGN(OptionsRead read, read_options(args));
  LaunchConfig& c = read.config;
  const bool has_batchfile = given(c.batchfile);
  const bool has_logfile = given(c.logfile);
  const bool has_session = given(c.session);
  // True when exactly one of the two is given; past this line both flags are equal.
  if (has_logfile != has_session) return error("When using --logfile or --session, both options are required.");
  const bool has_log_session = has_logfile && has_session;
  if (has_batchfile && has_log_session) {
    return error("Cannot combine --batchfile with --logfile/--session. Choose one workspace form.");
  }
  // Batch is tested before --mcp, so when both are given the batch mode is chosen and a workspace
  // is required.
  if (read.batch) {
    if (!has_batchfile && !has_log_session) {
      return error("With --batch, provide either --batchfile <path> or both --logfile and --session.");
    }
    c.headless = true;
  } else if (c.mcp_mode) {
    c.mode = "mcpServer";
    c.headless = true;
    // Returns before the workspace modes are considered, so any paths given stay in the config;
    // the pairing checks above have still applied to them.
    return c;
  } else if (!has_batchfile && !has_log_session) {
    c.mode = "normal";
    // The paths can only be unset or empty here; resetting turns an empty string into an absent
    // value. The port goes back to the default, whatever --port gave.
    c.batchfile.reset();
    c.logfile.reset();
    c.session.reset();
    c.mcp_port = mcp::kDefaultPort;
    return c;
  }
  // The mode name is prefix plus workspace form: --batch with a batch file gives
  // "headlessBatchFile", a log and session without it "guiLogSession".
  const std::string_view prefix = read.batch ? "headless" : "gui";
  if (has_batchfile) {
    c.mode = fmt::format("{}BatchFile", prefix);
    c.logfile.reset();
    c.session.reset();
  } else {
    c.mode = fmt::format("{}LogSession", prefix);
    c.batchfile.reset();
  }
  return c;
}

Outcome read_command_line(const std::vector<std::string>& args) {
  // Scanned before anything is validated, so help is shown even beside a bad option, or where "-h"
  // stands in the place of a value.
  for (const std::string& arg : args) {
    if (is_help(arg)) return ShowHelp{};
  }
  Result<Extracted<uint16_t>> test_mode = extract_test_mode_arg(args);
  if (!test_mode) return std::move(test_mode).error();
  // Only rest is moved out of test_mode; its value is still needed for the config below.
  Result<Extracted<uint64_t>> worker_cap = extract_worker_cap(std::move(test_mode->rest));
  if (!worker_cap) return std::move(worker_cap).error();
  Result<LaunchConfig> config = parse_launch_mode_args(worker_cap->rest);
  if (!config) return std::move(config).error();
  config->test_mode_port = test_mode->value;
  return Launch{std::move(config).value(), worker_cap->value};
}

}  // namespace qv::app::cli_launch
