/*
 * Checks which origins and tokens a request may come with. For the token, presented_token picks
 * one from the header or the query and token_matches compares it with the server's. Names and
 * values in the query are decoded on the way, so the first two tests cover the steps that the
 * token test builds on.
 */
#include "mcp/access.h"

#include <gtest/gtest.h>

namespace qv::mcp::server {
namespace {

// A percent without two hex digits stays, and reading goes on at the next character: %%41 gives
// %A. A decoded byte that is not UTF-8 becomes U+FFFD.
TEST(PercentDecode, EscapesPlusAndMalformedPercents) {
  const std::pair<std::string, std::string> cases[] = {
      {"%41", "A"},   {"%4", "%4"},           {"%%41", "%A"},          {"%zz", "%zz"}, {"%2B", "+"},
      {"a+b", "a b"}, {"%C3%A9", "\xc3\xa9"}, {"%FF", "\xef\xbf\xbd"}, {"%", "%"},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(percent_decode(input), expected) << input;
}

// Only the first = splits a piece, so a=1=2 has the value 1=2.
TEST(UrlFormDecoded, KeepsOrderAndDuplicatesAndSkipsEmptyPieces) {
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"a", "1=2"}, {"b", ""}, {"token", "x"}, {"token", "y"}};
  EXPECT_EQ(url_form_decoded("&a=1=2&&b&to%6Ben=x&token=y&"), expected);
  EXPECT_TRUE(url_form_decoded("").empty());
}

// A port must be present, but it need not be a number.
TEST(AllowedOrigin, AcceptsOwnNullAndLoopbackHttpWithPort) {
  const std::pair<std::string, bool> cases[] = {
      {"null", true},
      {"NULL", false},
      {"qv://localhost", true},
      {"http://localhost:5173", true},
      {"http://localhost", false},
      {"https://localhost:5173", false},
      {"http://127.0.0.1:anything", true},
      {"http://[::1]:80", false},
      {"http://example.com:80", false},
      {"", false},
      {"http://localhost:1\x01", false},
  };
  for (const auto& [origin, allowed] : cases) EXPECT_EQ(is_allowed_origin(origin), allowed) << origin;
}

TEST(TokenCheck, HeaderWinsOverQueryAndMalformedHeadersCountAsAbsent) {
  const std::string server = "secret";
  struct Case {
    std::optional<std::string> header;
    std::optional<std::string> query;
    bool accepted;
  };
  // A well-formed header decides even when its token is wrong or empty. With a lower-case scheme
  // or a byte beyond ASCII it counts as absent and the query is read instead, where the first of
  // several tokens wins.
  const Case cases[] = {
      {"Bearer secret", std::nullopt, true},
      {"Bearer secret  ", std::nullopt, true},
      {"Bearer secret", "token=wrong", true},
      {"Bearer wrong!", "token=secret", false},
      {"Bearer    ", "token=secret", false},
      {"bearer secret", "token=secret", true},
      {"bearer secret", std::nullopt, false},
      {"Bearersecret", std::nullopt, false},
      {"Bearer secret\x80", "token=secret", true},
      {std::nullopt, "token=", false},
      {std::nullopt, "&token=secret&token=wrong", true},
      {std::nullopt, "token=wrong&token=secret", false},
      {std::nullopt, "to%6Ben=sec%72et", true},
      {std::nullopt, "token=secre", false},
      {std::nullopt, "token=secrets", false},
      {std::nullopt, std::nullopt, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(token_matches(presented_token(c.header, c.query), server), c.accepted)
        << c.header.value_or("<none>") << " / " << c.query.value_or("<none>");
  }
  EXPECT_TRUE(token_matches(presented_token(std::nullopt, std::string("token=a+b")), "a b"));
}

}  // namespace
}  // namespace qv::mcp::server
