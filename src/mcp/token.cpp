/*
 * Chooses the server's access token and prints it in the start banner together with ready-made
 * client settings. `resolve_and_persist_mcp_token` goes through the sources in a fixed order and
 * falls back on `generate_token`, which encodes secure random bytes as URL-safe text.
 * `regenerate_token` replaces the stored token. The token chosen is then given to `banner_text`,
 * which places it in the addresses and snippets.
 */
#include "mcp/token.h"

#include "base/version.h"
#include "json/write.h"
#include "runtime/preferences.h"
#include "text/unicode.h"
#include "text/utf8.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <openssl/rand.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace qv::mcp {
namespace {

// The position of a character is the six-bit value it stands for, so the order matters. The last
// two replace the `+` and `/` of ordinary Base64, which have meanings of their own in URLs.
constexpr char kUrlSafeAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string url_safe_base64(const unsigned char* bytes, size_t size) {
  std::string out;
  out.reserve((size * 4 + 2) / 3);
  for (size_t i = 0; i < size; i += 3) {
    // Packs up to three bytes into 24 bits, with zero bits in place of bytes past the end.
    const uint32_t chunk = (uint32_t{bytes[i]} << 16) | (i + 1 < size ? uint32_t{bytes[i + 1]} << 8 : 0) |
                           (i + 2 < size ? uint32_t{bytes[i + 2]} : 0);
    // One byte left gives 4 / 3 + 1 = 2 characters, two give 8 / 3 + 1 = 3, and three or more are
    // capped at 4. For 32 bytes that is ten full groups and a rest of two: 40 + 3 = 43.
    const size_t characters = std::min<size_t>(4, (size - i) * 4 / 3 + 1);
    for (size_t c = 0; c < characters; ++c) out += kUrlSafeAlphabet[(chunk >> (18 - 6 * c)) & 0x3F];
  }
  return out;
}

// An unset, blank or invalid UTF-8 value counts as absent, so the preferences decide instead.
std::optional<std::string> environment_token() {
  const char* value = std::getenv(kTokenVariable);
  if (!value || !text::is_valid_utf8(value)) return std::nullopt;
  const std::string_view trimmed = text::trim_unicode(value);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::string snippet(const nlohmann::json& value) { return json::dump_pretty(value); }

}  // namespace

std::string generate_token() {
  unsigned char bytes[32];
  // RAND_bytes reports success only with 1. Throwing keeps a buffer that was not properly filled
  // from becoming a token; the exception also passes through both callers below.
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("the secure random generator failed");
  return url_safe_base64(bytes, sizeof bytes);
}

std::string resolve_and_persist_mcp_token(prefs::PrefsProvider& preferences) {
  if (auto from_environment = environment_token()) return *from_environment;
  prefs::Preferences document = preferences.current();
  if (document.mcp.regenerate_token_each_start) return generate_token();
  // A stored empty string counts as no token and is replaced below.
  if (document.mcp.token && !document.mcp.token->empty()) return *document.mcp.token;
  std::string token = generate_token();
  document.mcp.token = token;
  // A failed save does not stop the start: the new token is still used now, but the next start
  // will not find it in the preferences.
  if (Status saved = preferences.save(document); !saved.ok()) {
    fmt::print(stderr, "[MCP] failed to persist token to prefs: {}\n", saved.error());
  }
  return token;
}

// The stored token takes effect only at a start where the environment sets none and the
// preferences do not ask for a fresh one each time.
Result<std::string> regenerate_token(prefs::PrefsProvider& preferences) {
  prefs::Preferences document = preferences.current();
  std::string token = generate_token();
  document.mcp.token = token;
  QV_TRY_STATUS(preferences.save(document));
  return token;
}

std::string banner_text(uint16_t port, const std::string& token) {
  std::string separator;
  // Appended as a string because the character takes several bytes in UTF-8.
  for (int i = 0; i < 56; ++i) separator += "━";
  // `tail` is set for each title because the lengths differ: "Claude Desktop" fills 3 + 14 + 1 =
  // 18 columns, and 38 more reach the separator's 56.
  const auto rule = [](std::string_view title, int tail) {
    std::string line = fmt::format("── {} ", title);
    for (int i = 0; i < tail; ++i) line += "─";
    return line;
  };
  const std::string sse = fmt::format("http://localhost:{}/sse?token={}", port, token);
  const std::string openapi = fmt::format("http://localhost:{}/openapi.json?token={}", port, token);
  // The doubled braces print as a literal `{name}`.
  const std::string rest = fmt::format("http://localhost:{}/tools/{{name}}", port);
  // A brace list becomes a JSON object only if each element is itself a pair that starts with a
  // string; the three plain strings of `args` therefore stay an array.
  const nlohmann::json claude = {
      {"mcpServers", {{"quorvane", {{"args", {"-y", "mcp-remote", sse}}, {"command", "npx"}}}}}};
  const nlohmann::json cursor = {{"mcpServers", {{"quorvane", {{"url", sse}}}}}};

  std::string out;
  const auto line = [&out](std::string_view text) {
    out += text;
    out += '\n';
  };
  line("");
  line(separator);
  line(fmt::format("  Quorvane MCP Server  v{}", product_version()));
  line(separator);
  line("");
  line(fmt::format("MCP (SSE)    {}", sse));
  line(fmt::format("OpenAPI      {}", openapi));
  line(fmt::format("REST tools   {}", rest));
  line(fmt::format("Bearer token {}", token));
  line("");
  line("Auth: send `Authorization: Bearer <token>` OR append `?token=<token>` to the URL.");
  line("");
  line(rule("Claude Desktop", 38));
  line("Add to: ~/.config/Claude/claude_desktop_config.json");
  line("(Claude Desktop uses stdio transport — mcp-remote proxies to the SSE URL)");
  line(snippet(claude));
  line("");
  line(rule("Cursor / VS Code (SSE direct)", 24));
  line("Add to: .cursor/mcp.json  or  settings.json");
  line(snippet(cursor));
  line("");
  line(rule("Open WebUI / ChatGPT / OpenAPI clients", 15));
  line(fmt::format("Add as Tool Server URL (no proxy needed):  {}", openapi));
  line("");
  line("Press Ctrl-C to stop.");
  line(separator);
  line("");
  return out;
}

void print_banner(uint16_t port, const std::string& token) {
  const std::string text = banner_text(port, token);
  std::fwrite(text.data(), 1, text.size(), stdout);
  // Without the flush the banner could sit in the buffer when standard output is a pipe or a file.
  std::fflush(stdout);
}

}  // namespace qv::mcp
