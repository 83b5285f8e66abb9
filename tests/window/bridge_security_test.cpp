/*
 * Checks the token comparison, where the bridge token comes from, and the WebSocket handshake key.
 */
#include "support/scoped.h"
#include "window/test_bridge.h"
#include "window/web_socket_server.h"

#include <gtest/gtest.h>

namespace qv::window {
namespace {

TEST(BridgeSecurity, TokensMatchOnlyWhenEqual) {
  EXPECT_TRUE(tokens_match("abc123", "abc123"));
  EXPECT_FALSE(tokens_match("abc124", "abc123"));
  EXPECT_FALSE(tokens_match("abc12", "abc123"));
  // Two empty tokens are equal yet must not match, so an unset token can't grant access.
  EXPECT_FALSE(tokens_match("", ""));
}

TEST(BridgeSecurity, TokenFromEnvironmentOrFresh) {
  {
    // The block destroys this override before the next one sets the same variable.
    qv::testing::ScopedEnv env("QV_TEST_TOKEN", "from-harness");
    const BridgeToken token = test_bridge_token();
    EXPECT_EQ(token.value, "from-harness");
    EXPECT_FALSE(token.generated);
  }
  // A blank value counts as unset, so each call generates a new token.
  qv::testing::ScopedEnv env("QV_TEST_TOKEN", "  ");
  const BridgeToken first = test_bridge_token();
  EXPECT_TRUE(first.generated);
  EXPECT_EQ(first.value.size(), 48u);
  EXPECT_NE(first.value, test_bridge_token().value);
}

TEST(BridgeSecurity, WebSocketAcceptKeyOfTheProtocolExample) {
  EXPECT_EQ(web_socket_accept_key("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

}  // namespace
}  // namespace qv::window
