#pragma once
// The access token of the tool server and the start banner of the `--mcp` launch. The token is
// made at run time; none is built into the program.
#include "base/result.h"

#include <cstdint>
#include <string>

namespace qv::prefs {
class PrefsProvider;
}

namespace qv::mcp {

inline constexpr const char* kTokenVariable = "QUORVANE_MCP_TOKEN";

// 32 random bytes in URL-safe Base64 without padding: 43 characters.
std::string generate_token();

// The token of one start, by the preferences as they stand: the environment's (trimmed, never
// stored), a fresh one when the preferences ask for one per start (not stored), the stored one,
// or a fresh one that is saved into the preferences.
std::string resolve_and_persist_mcp_token(prefs::PrefsProvider& preferences);

// Stores a new token for the next start and answers it, or the error of saving the preferences.
Result<std::string> regenerate_token(prefs::PrefsProvider& preferences);

// The banner text: addresses, the token and client snippets, every line ended by a line feed.
std::string banner_text(uint16_t port, const std::string& token);
// Writes banner_text to standard output.
void print_banner(uint16_t port, const std::string& token);

}  // namespace qv::mcp
