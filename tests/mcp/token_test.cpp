/*
 * Checks which access token a server start ends up with and what is left in the preferences
 * afterwards. An in-memory preferences provider stands in for the stored document, so each test
 * can compare the returned token with the saved one. The token variable is cleared around both
 * resolving tests, since a value there is answered in place of a made one.
 */
#include "mcp/token.h"

#include "golden.h"
#include "support/memory_prefs.h"
#include "support/scoped.h"

#include <gtest/gtest.h>

namespace qv::mcp {
namespace {

bool url_safe(const std::string& token) {
  return token.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_") ==
         std::string::npos;
}

TEST(AccessTokenTest, AFirstStartMakesAndStoresATokenThatLaterStartsReuse) {
  const qv::testing::ScopedEnv no_token{kTokenVariable, std::nullopt};
  qv::testing::MemoryPrefsProvider preferences;
  const std::string first = resolve_and_persist_mcp_token(preferences);
  EXPECT_EQ(first.size(), 43u);
  EXPECT_TRUE(url_safe(first));
  EXPECT_EQ(preferences.current().mcp.token, first);
  EXPECT_EQ(resolve_and_persist_mcp_token(preferences), first);

  const auto regenerated = regenerate_token(preferences);
  ASSERT_TRUE(regenerated.ok());
  EXPECT_NE(*regenerated, first);
  EXPECT_EQ(resolve_and_persist_mcp_token(preferences), *regenerated);
}

TEST(AccessTokenTest, EnvironmentAndPerStartTokensAreNeverStored) {
  const qv::testing::ScopedEnv no_token{kTokenVariable, std::nullopt};
  qv::testing::MemoryPrefsProvider preferences;
  {
    // Surrounding spaces and tabs are trimmed from the variable's value.
    qv::testing::ScopedEnv set{kTokenVariable, "  from-env \t"};
    EXPECT_EQ(resolve_and_persist_mcp_token(preferences), "from-env");
  }
  EXPECT_EQ(preferences.current().mcp.token, std::nullopt);
  {
    // A blank variable counts as unset, so the per-start setting decides: each call makes a new
    // token and leaves "stored" as it was.
    qv::testing::ScopedEnv blank{kTokenVariable, "   "};
    qv::prefs::Preferences document;
    document.mcp.regenerate_token_each_start = true;
    document.mcp.token = "stored";
    ASSERT_TRUE(preferences.save(document).ok());
    const std::string a = resolve_and_persist_mcp_token(preferences);
    const std::string b = resolve_and_persist_mcp_token(preferences);
    EXPECT_NE(a, b);
    EXPECT_EQ(a.size(), 43u);
    EXPECT_EQ(preferences.current().mcp.token, "stored");
  }
}

TEST(AccessTokenTest, BannerMatchesTheGoldenText) {
  const std::string banner = banner_text(7447, "TOKEN123");
  // The golden file holds the text for this port and token, so the arguments must stay as they
  // are.
  testing::expect_golden(banner, "banner_7447.txt");
  EXPECT_NE(banner.find("REST tools   http://localhost:7447/tools/{name}\n"), std::string::npos);
}

}  // namespace
}  // namespace qv::mcp
