/*
 * Pins the window configuration to literal values, so a change to the policy, names, version or
 * window size must be made here as well. The script tests pass the output of page_scripts to
 * page_script_digests, whose quoted results have the form that policy_with_script_sources adds to
 * a policy. The tests share no state.
 */
#include "window/app_config.h"

#include "window/page_scripts.h"

#include <gtest/gtest.h>

namespace qv::window {
namespace {

TEST(AppConfig, PolicyListsTheDirectivesInOrder) {
  EXPECT_EQ(default_content_security_policy(),
            "default-src 'self' ipc: http://ipc.localhost; script-src 'self'; style-src 'self' 'unsafe-inline'; "
            "img-src 'self' data: blob: asset: http://asset.localhost; font-src 'self' data:; "
            "connect-src 'self' ipc: http://ipc.localhost asset: http://asset.localhost http://localhost:* "
            "http://127.0.0.1:* ws://localhost:* ws://127.0.0.1:*; worker-src 'self' blob:; frame-src 'self' blob:; "
            "child-src 'self' blob:; object-src 'none'; base-uri 'self'; frame-ancestors 'none'");
}

TEST(AppConfig, ScriptSourcesJoinTheScriptDirective) {
  // New sources go to the end of the existing script-src list in the order given; the directives
  // around it keep their places.
  EXPECT_EQ(policy_with_script_sources("default-src 'self'; script-src 'unsafe-eval' 'self'; object-src 'none'",
                                       {"'a'", "'b'"}),
            "default-src 'self'; script-src 'unsafe-eval' 'self' 'a' 'b'; object-src 'none'");
  // With no script-src to extend, one is added that starts with 'self', because script-src
  // replaces default-src for scripts.
  EXPECT_EQ(policy_with_script_sources("default-src 'self'", {"'a'"}), "default-src 'self'; script-src 'self' 'a'");
}

TEST(AppConfig, DigestsAreSha256Base64OfEachStartupScript) {
  const auto scripts = page_scripts(false);
  const auto digests = page_script_digests(scripts);
  ASSERT_EQ(digests.size(), scripts.size());
  for (const std::string& digest : digests) {
    // 8 characters for the opening quote and sha256-, 44 for the base64 of 32 bytes, 1 for the
    // closing quote: 53.
    EXPECT_EQ(digest.size(), 53u);
    EXPECT_TRUE(digest.starts_with("'sha256-") && digest.ends_with("='")) << digest;
  }
  EXPECT_EQ(page_script_digests({{"x", "abc"}}).front(), "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
  EXPECT_EQ(page_scripts(true).size(), scripts.size() + 1);
}

TEST(AppConfig, WindowAndProduct) {
  const AppConfig config = default_app_config();
  EXPECT_EQ(config.product_name, "HgtQuorvane");
  EXPECT_EQ(config.version, "2.0.2");
  EXPECT_EQ(config.window.label, "main");
  EXPECT_EQ(config.window.title, "Quorvane");
  EXPECT_EQ(std::make_pair(config.window.width, config.window.height), std::make_pair(1400, 900));
  EXPECT_EQ(std::make_pair(config.window.min_width, config.window.min_height), std::make_pair(800, 600));
}

}  // namespace
}  // namespace qv::window
