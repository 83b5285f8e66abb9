#include "mcp/token.h"

#include "golden.h"
#include "prefs/prefs.h"
#include "support/scoped.h"

#include <gtest/gtest.h>

namespace qv::mcp {
namespace {

bool url_safe(const std::string& token) {
  return token.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_") ==
         std::string::npos;
}

// The token of a start that read the preferences just before.
std::string resolve_at_start() {
  qv::prefs::Preferences loaded = qv::prefs::load();
  return resolve_and_persist_mcp_token(loaded);
}

struct PrefsFolder {
  qv::testing::ScopedTempDir dir;
  qv::testing::ScopedEnv prefs{"HGT_QV_PREFS_DIR", dir.path().string()};
  qv::testing::ScopedEnv token{kTokenVariable, std::nullopt};
};

TEST(AccessTokenTest, AFirstStartMakesAndStoresATokenThatLaterStartsReuse) {
  PrefsFolder folder;
  const std::string first = resolve_at_start();
  EXPECT_EQ(first.size(), 43u);
  EXPECT_TRUE(url_safe(first));
  EXPECT_EQ(qv::prefs::load().mcp.token, first);
  EXPECT_EQ(resolve_at_start(), first);

  const auto regenerated = regenerate_token();
  ASSERT_TRUE(regenerated.ok());
  EXPECT_NE(*regenerated, first);
  EXPECT_EQ(resolve_at_start(), *regenerated);
}

TEST(AccessTokenTest, EnvironmentAndPerStartTokensAreNeverStored) {
  PrefsFolder folder;
  {
    qv::testing::ScopedEnv set{kTokenVariable, "  from-env \t"};
    EXPECT_EQ(resolve_at_start(), "from-env");
  }
  EXPECT_EQ(qv::prefs::load().mcp.token, std::nullopt);
  {
    qv::testing::ScopedEnv blank{kTokenVariable, "   "};
    qv::prefs::Preferences document = qv::prefs::load();
    document.mcp.regenerate_token_each_start = true;
    document.mcp.token = "stored";
    ASSERT_TRUE(qv::prefs::save(document).ok());
    const std::string a = resolve_at_start();
    const std::string b = resolve_at_start();
    EXPECT_NE(a, b);
    EXPECT_EQ(a.size(), 43u);
    EXPECT_EQ(qv::prefs::load().mcp.token, "stored");
  }
}

TEST(AccessTokenTest, BannerMatchesTheGoldenText) {
  const std::string banner = banner_text(7447, "TOKEN123");
  testing::expect_golden(banner, "banner_7447.txt");
  EXPECT_NE(banner.find("REST tools   http://localhost:7447/tools/{name}\n"), std::string::npos);
}

}  // namespace
}  // namespace qv::mcp
