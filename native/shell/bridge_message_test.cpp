/*
 * Exercises the parser of page calls with literal JSON: accepted calls, callers refused over the
 * token, and calls that hold the token but are malformed.
 */
#include "shell/bridge_message.h"

#include <gtest/gtest.h>

namespace pictrail::shell {
namespace {

TEST(BridgeMessage, ReadsCommandAndArguments) {
  auto call = read_page_call(R"({"token":"t0k","cmd":"cull_focus","args":{"index":3}})", "t0k");
  ASSERT_TRUE(call.ok()) << call.error();
  EXPECT_EQ(call->cmd, "cull_focus");
  EXPECT_EQ(call->args, Json::parse(R"({"index":3})"));

  // Absent and null arguments both become an empty object, so a command handler need not tell them
  // apart.
  for (const char* text : {R"({"token":"t0k","cmd":"cull_run"})", R"({"token":"t0k","cmd":"cull_run","args":null})"}) {
    SCOPED_TRACE(text);
    auto bare = read_page_call(text, "t0k");
    ASSERT_TRUE(bare.ok()) << bare.error();
    EXPECT_EQ(bare->args, Json::object());
  }
}

TEST(BridgeMessage, RefusesCallersWithoutTheToken) {
  // Each case must give the same refusal text, whether the token is missing, different in case,
  // not a string, or the message is no JSON object at all.
  struct Case {
    const char* text;
    const char* token;
  } cases[] = {
      {R"({"cmd":"cull_run"})", "t0k"},
      {R"({"token":"other","cmd":"cull_run"})", "t0k"},
      {R"({"token":"T0K","cmd":"cull_run"})", "t0k"},
      {R"({"token":5,"cmd":"cull_run"})", "t0k"},
      {R"({"token":"","cmd":"cull_run"})", ""},  // a shell without a token serves no one
      {R"(not json)", "t0k"},
      {R"(["t0k","cull_run"])", "t0k"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto call = read_page_call(c.text, c.token);
    // Fatal, because the error is read next and exists only on a failed result.
    ASSERT_FALSE(call.ok());
    EXPECT_EQ(call.error(), k_refused_caller);
  }
}

TEST(BridgeMessage, RejectsMalformedCalls) {
  EXPECT_FALSE(read_page_call(R"({"token":"t","args":{}})", "t").ok());
  EXPECT_FALSE(read_page_call(R"({"token":"t","cmd":7})", "t").ok());
  auto array_args = read_page_call(R"({"token":"t","cmd":"x","args":[1]})", "t");
  ASSERT_FALSE(array_args.ok());
  // The error for bad arguments names the command, here "x"; the token has already matched by
  // then.
  EXPECT_NE(array_args.error().find("x"), std::string::npos);
}

}  // namespace
}  // namespace pictrail::shell
