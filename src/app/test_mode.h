#pragma once
// Test mode: one process driven by an outside test runner through the automation bridge on the
// loopback address. Decided once at start-up; off unless -enable_test_mode=<port> was given.
#include "base/result.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv::app::test_mode {

// The bridge takes the port and the next one, so the highest usable port is 65533.
inline constexpr uint16_t kMaxPort = 65533;

// The value of -enable_test_mode=: trimmed, decimal, 1..65533. Without a value: nothing, no error.
Result<std::optional<uint16_t>> port_from_value(std::optional<std::string_view> value);

// The process-wide slot; `set_port` is called once by start-up before any command runs.
void set_port(std::optional<uint16_t> port);
std::optional<uint16_t> port();

// The standard-error line that announces test mode on `port`.
std::string enabled_line(uint16_t port);

// Lets the bridge evaluate page scripts: adds 'unsafe-eval' to the script sources of a policy
// held as one text or as a map of directive to text or list of texts (null: no policy, left
// alone), then prints the relaxation line.
void relax_csp_for_bridge(nlohmann::json& policy);

// Command test_mode_status: the port, or null when test mode is off.
std::optional<uint16_t> test_mode_status_command();

}  // namespace qv::app::test_mode
