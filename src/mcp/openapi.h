#pragma once
// The REST face of the tools: the OpenAPI 3.0.0 document with one POST path per tool, and the
// mapping of a dispatcher outcome to an HTTP status and JSON body.
#include "base/result.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string_view>
#include <utility>

namespace qv::mcp::openapi {

nlohmann::json generate(uint16_t port);

// The first line of a description, cut to 120 characters; the name for an empty description.
std::string summary_of(std::string_view name, std::string_view description);

// An error becomes 400 with `error`; a result's first text comes back parsed when it is JSON,
// under `result` when it is not; any other result is passed on as it is.
std::pair<int, nlohmann::json> unwrap_result(const Result<nlohmann::json>& outcome);

}  // namespace qv::mcp::openapi
