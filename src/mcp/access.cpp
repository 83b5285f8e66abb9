/*
 * Checks a request's origin, host and access token as plain strings, and codes query components. A
 * token goes from presented_token, which prefers the authorization header to the query, into
 * token_matches, which compares it with the server's. Queries are split before they are decoded,
 * so an escaped "&" or "=" stays inside its key or value.
 */
#include "mcp/access.h"

#include "runtime/app_origin.h"
#include "text/utf8.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace qv::mcp::server {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_visible_ascii_or_tab(std::string_view text) {
  for (unsigned char c : text) {
    if (c != '\t' && (c < 0x20 || c > 0x7e)) return false;
  }
  return true;
}

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

std::string_view trim_whitespace(std::string_view text) {
  constexpr std::string_view kBlank = " \t\r\n\f\v";
  const auto first = text.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlank) - first + 1);
}

}  // namespace

std::string percent_decode(std::string_view component) {
  std::string bytes;
  bytes.reserve(component.size());
  for (size_t i = 0; i < component.size(); ++i) {
    const char c = component[i];
    if (c == '+') {
      bytes.push_back(' ');
    } else if (c == '%' && i + 2 < component.size() && hex_value(component[i + 1]) >= 0 &&
               hex_value(component[i + 2]) >= 0) {
      bytes.push_back(static_cast<char>(hex_value(component[i + 1]) * 16 + hex_value(component[i + 2])));
      i += 2;
    } else {
      bytes.push_back(c);
    }
  }
  // Repaired only once all bytes are gathered, since one character may span several escapes:
  // "%C3%A9" is a single two-byte character.
  return text::lossy_utf8(bytes);
}

std::string percent_encode(std::string_view component) {
  constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(component.size());
  for (const char c : component) {
    // Unsigned, because a negative char is invalid for isalnum and would index kHex out of range.
    // A space becomes "%20" and a plus "%2B", so percent_decode restores both.
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) || c == '-' || c == '.' || c == '_' || c == '~') {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0xf]);
    }
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> url_form_decoded(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> pairs;
  size_t start = 0;
  while (start <= query.size()) {
    // Without a further "&" the piece runs to the end, and start then passes query.size() and ends
    // the loop. "a=1&&b" gives (a, 1) and (b, empty).
    const size_t end = std::min(query.find('&', start), query.size());
    const std::string_view piece = query.substr(start, end - start);
    if (!piece.empty()) {
      const size_t eq = piece.find('=');
      if (eq == std::string_view::npos) {
        pairs.emplace_back(percent_decode(piece), std::string());
      } else {
        pairs.emplace_back(percent_decode(piece.substr(0, eq)), percent_decode(piece.substr(eq + 1)));
      }
    }
    start = end + 1;
  }
  return pairs;
}

bool is_allowed_origin(std::string_view origin) {
  if (origin.empty() || !is_visible_ascii_or_tab(origin)) return false;
  if (origin == "null" || origin == runtime::kAppOrigin) return true;
  // The colon closing each prefix keeps out host names that merely begin with "localhost".
  return starts_with(origin, "http://localhost:") || starts_with(origin, "http://127.0.0.1:");
}

bool is_loopback_host(std::string_view host, uint16_t port) {
  const std::string suffix = ":" + std::to_string(port);
  std::string_view name = host;
  // With port 8080, "LOCALHOST:8080" is cut to "LOCALHOST"; a host without that ending goes on
  // whole only when the port is 80.
  if (name.size() > suffix.size() && name.substr(name.size() - suffix.size()) == suffix) {
    name.remove_suffix(suffix.size());
  } else if (port != 80) {
    return false;
  }
  if (name == "127.0.0.1") return true;
  constexpr std::string_view kLocalhost = "localhost";
  // The sizes must agree first, as std::equal reads as many characters from kLocalhost as name
  // has.
  return name.size() == kLocalhost.size() &&
         std::equal(name.begin(), name.end(), kLocalhost.begin(),
                    [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

std::optional<std::string> presented_token(std::optional<std::string_view> authorization,
                                           std::optional<std::string_view> query) {
  std::optional<std::string> query_token;
  if (query) {
    for (auto& [key, value] : url_form_decoded(*query)) {
      if (key == "token") {
        query_token = std::move(value);
        break;
      }
    }
  }
  constexpr std::string_view kScheme = "Bearer ";
  // A header with this scheme decides even if its token is blank: the result is then an empty
  // string, not the query's token, and token_matches refuses it.
  if (authorization && is_visible_ascii_or_tab(*authorization) && starts_with(*authorization, kScheme)) {
    return std::string(trim_whitespace(authorization->substr(kScheme.size())));
  }
  return query_token;
}

bool query_has_token(std::string_view query) {
  const auto pairs = url_form_decoded(query);
  return std::any_of(pairs.begin(), pairs.end(), [](const auto& pair) { return pair.first == "token"; });
}

bool token_matches(const std::optional<std::string>& presented, std::string_view server_token) {
  // An empty token never matches, even if server_token is empty too. Equal sizes also keep the
  // index below within both strings.
  if (!presented || presented->empty() || presented->size() != server_token.size()) return false;
  unsigned char difference = 0;
  for (size_t i = 0; i < server_token.size(); ++i) {
    // Differing bits pile up and are never cleared, so the result is zero only if every byte
    // agrees, and the loop's length does not depend on where a mismatch lies.
    difference |= static_cast<unsigned char>((*presented)[i] ^ server_token[i]);
  }
  return difference == 0;
}

}  // namespace qv::mcp::server
