/*
 * Holds the test-mode port for the process and adapts the page's content security policy for the
 * bridge. port_from_value checks the argument's text, set_port stores a port in one slot, and port
 * and test_mode_status_command read that slot. relax_csp_for_bridge does not look at the slot: it
 * edits the policy it is given, so the caller decides when that is due.
 */
#include "app/test_mode.h"

#include "text/numbers.h"
#include "text/unicode.h"
#include "text/utf8.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <mutex>
#include <stdexcept>

namespace qv::app::test_mode {
namespace {

constexpr std::string_view kArgument = "-enable_test_mode";
constexpr std::string_view kUnsafeEval = "'unsafe-eval'";

// port is empty both before set_port has run and when test mode is off; once tells set_port
// whether it was called before.
struct Slot {
  std::once_flag once;
  std::optional<uint16_t> port;
};

Slot& slot() {
  static Slot instance;
  return instance;
}

void relax_text(std::string& policy) {
  if (policy.find(kUnsafeEval) != std::string::npos) return;
  constexpr std::string_view kScriptSrc = "script-src";
  if (policy.find(kScriptSrc) == std::string::npos) {
    policy += "; script-src 'self' 'unsafe-eval'";
    return;
  }
  const std::string replacement = fmt::format("{} {}", kScriptSrc, kUnsafeEval);
  // The search resumes behind the inserted text; otherwise it would find the same script-src again
  // without end. "script-src 'self'" becomes "script-src 'unsafe-eval' 'self'".
  for (size_t at = 0; (at = policy.find(kScriptSrc, at)) != std::string::npos; at += replacement.size()) {
    policy.replace(at, kScriptSrc.size(), replacement);
  }
}

void relax_directives(nlohmann::json& directives) {
  auto it = directives.find("script-src");
  if (it == directives.end()) {
    directives["script-src"] = {"'self'", kUnsafeEval};
  } else if (it->is_array()) {
    if (std::find(it->begin(), it->end(), kUnsafeEval) == it->end()) it->push_back(kUnsafeEval);
  } else if (it->is_string()) {
    auto& sources = it->get_ref<std::string&>();
    if (sources.find(kUnsafeEval) == std::string::npos) sources += fmt::format(" {}", kUnsafeEval);
  }
}

}  // namespace

Result<std::optional<uint16_t>> port_from_value(std::optional<std::string_view> value) {
  if (!value) return std::optional<uint16_t>();
  const std::string_view trimmed = text::trim_unicode(*value);
  if (trimmed.empty()) return errorf("{}= needs a port number", kArgument);
  const std::optional<uint64_t> number = text::parse_u64_decimal(trimmed);
  // "5000000000" exceeds 32 bits and fails here as no port number, while "70000" passes and gets
  // the range message below.
  if (!number || *number > std::numeric_limits<uint32_t>::max())
    return errorf("{} is not a port number", text::debug_quote(trimmed));
  if (*number < 1 || *number > kMaxPort) return errorf("{} is not a usable port (1-{})", *number, kMaxPort);
  return std::optional<uint16_t>(static_cast<uint16_t>(*number));
}

void set_port(std::optional<uint16_t> port) {
  bool first = false;
  // The lambda runs for the first call alone; a later call leaves first false, keeps the stored
  // port and throws.
  std::call_once(slot().once, [&] {
    slot().port = port;
    first = true;
  });
  if (!first) throw std::logic_error("the test-mode port is set once, at start-up");
}

std::optional<uint16_t> port() { return slot().port; }

std::string enabled_line(uint16_t port) {
  return fmt::format(
      "[test-mode] ENABLED — automation MCP on http://127.0.0.1:{}/mcp (WS {}). Launch without {} to run normally.",
      port, port + 1, kArgument);
}

void relax_csp_for_bridge(nlohmann::json& policy) {
  if (policy.is_string())
    relax_text(policy.get_ref<std::string&>());
  else if (policy.is_object())
    relax_directives(policy);
  std::fputs("[test-mode] CSP script-src relaxed with 'unsafe-eval' for the automation bridge (this process only)\n",
             stderr);
}

std::optional<uint16_t> test_mode_status_command() { return port(); }

}  // namespace qv::app::test_mode
