/*
 * Decides from the text of a URL whether it points at this machine. The validator cuts out the
 * host and passes it to the host test, which tries fixed names first, then IPv4 numbers, then
 * IPv6. Text without a scheme separator or with an unclosed bracket gets a parse error, and other
 * hosts get a message naming the setting that would allow them.
 */
#include "mcp/ollama/url_check.h"

#include <arpa/inet.h>

#include <array>
#include <cstring>
#include <optional>
#include <string>

namespace qv::mcp::ollama {
namespace {

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Four decimal numbers 0..255 without leading zeros; the first number, or nullopt.
std::optional<std::array<int, 4>> dotted_quad(std::string_view text) {
  std::array<int, 4> parts{};
  size_t part = 0;
  size_t at = 0;
  while (part < 4) {
    const size_t start = at;
    int value = 0;
    // At most three digits are taken, so `value` stays below 1000; a fourth digit then fails the
    // test for a dot or for the end of the text.
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - start < 3) {
      value = value * 10 + (text[at] - '0');
      ++at;
    }
    const size_t digits = at - start;
    // Leading zeros are refused because some address parsers read them as octal: 010 could mean 10
    // or 8.
    if (digits == 0 || value > 255 || (digits > 1 && text[start] == '0')) return std::nullopt;
    parts[part++] = value;
    if (part < 4) {
      if (at >= text.size() || text[at] != '.') return std::nullopt;
      ++at;
    }
  }
  if (at != text.size()) return std::nullopt;
  return parts;
}

bool is_local_ipv6(const std::string& host) {
  unsigned char bytes[16];
  if (::inet_pton(AF_INET6, host.c_str(), bytes) != 1) return false;
  static constexpr unsigned char kZero[16] = {};
  // Fifteen zero bytes followed by 0 or 1 are :: and ::1.
  if (std::memcmp(bytes, kZero, 15) == 0 && (bytes[15] == 0 || bytes[15] == 1)) return true;
  static constexpr unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  return std::memcmp(bytes, kMapped, 12) == 0 && bytes[12] == 127;
}

Error not_local(std::string_view url) {
  return errorf(
      "Ollama URL '{}' is not local. Enable \"Allow non-local Ollama servers\" in Preferences → MCP Server to use this "
      "URL.",
      url);
}

}  // namespace

bool is_local_host(std::string_view host_text) {
  const std::string host = lower_ascii(host_text);
  if (host == "localhost" || host == "127.0.0.1" || host == "0.0.0.0" || host == "::1") return true;
  if (ends_with(host, ".localhost")) return true;
  if (const auto quad = dotted_quad(host)) {
    return (*quad)[0] == 127 || *quad == std::array<int, 4>{0, 0, 0, 0};
  }
  return is_local_ipv6(host);
}

Status validate_ollama_url(bool allow_non_local, std::string_view url) {
  if (allow_non_local) return success();
  const size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return errorf("Cannot parse Ollama URL: {}", url);
  std::string_view authority = url.substr(scheme_end + 3);
  authority = authority.substr(0, authority.find_first_of("/?#\\"));
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host;
  if (!authority.empty() && authority.front() == '[') {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos) return errorf("Cannot parse Ollama URL: {}", url);
    host = authority.substr(1, close - 1);
  } else {
    host = authority.substr(0, authority.rfind(':'));
  }
  if (host.empty() || !is_local_host(host)) return not_local(url);
  return success();
}

}  // namespace qv::mcp::ollama
