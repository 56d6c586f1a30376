/*
 * Runs each argument reader over a table of JSON inputs and compares the outcome with an expected
 * JSON text. Every loop builds an Args from the parsed input, calls one reader and then either
 * checks that the error names what it should or compares the value. SCOPED_TRACE adds the input to
 * a failure's message, as the cases of a table share the same assertion lines.
 */
#include "app/args.h"

#include <gtest/gtest.h>

namespace pictrail::app {
namespace {

using shell::Json;

// "!" cannot be mistaken for an expected value, because it is not valid JSON; a string value would
// appear with its quotes.
struct Case {
  const char* args;    // the page's arguments object
  const char* expect;  // the value read, as JSON; or "!" for unreadable
};

TEST(Args, Text) {
  const Case cases[] = {
      {R"({"server":"https://a"})", R"("https://a")"},
      {R"({"server":""})", R"("")"},
      {R"({"server":"x","other":1})", R"("x")"},
      {R"({})", "!"},
      {R"({"server":null})", "!"},
      {R"({"server":7})", "!"},
      {R"({"server":["x"]})", "!"},
      {R"(null)", "!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    // Args keeps only a reference to the parsed JSON, a temporary that lives until the end of this
    // statement. That is enough because the reader returns its own copy; a named Args built this
    // way would be left with a dangling reference.
    auto value = Args("sign_in", Json::parse(c.args)).text("server");
    if (std::string(c.expect) == "!") {
      // ASSERT stops the test before error() is read from a result that holds a value.
      ASSERT_FALSE(value.ok());
      EXPECT_NE(value.error().find("`server`"), std::string::npos);
      EXPECT_NE(value.error().find("`sign_in`"), std::string::npos);
    } else {
      ASSERT_TRUE(value.ok()) << value.error();
      // Both sides are compared as JSON values, so the table can write strings with their quotes
      // and escapes.
      EXPECT_EQ(Json(*value), Json::parse(c.expect));
    }
  }
}

// The two long numbers sit on either side of the limit of uint64_t: 2^64 - 1 is read exactly,
// while 2^64 is unreadable. 1.0 and 1e2 are whole in value but refused for the way they are
// written.
TEST(Args, Index) {
  const Case cases[] = {
      {R"({"index":0})", "0"},
      {R"({"index":7})", "7"},
      {R"({"index":18446744073709551615})", "18446744073709551615"},
      {R"({"index":18446744073709551616})", "!"},
      {R"({"index":-1})", "!"},
      {R"({"index":1.5})", "!"},
      {R"({"index":1.0})", "!"},
      {R"({"index":1e2})", "!"},
      {R"({"index":"7"})", "!"},
      {R"({"index":null})", "!"},
      {R"({"index":true})", "!"},
      {R"({})", "!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    auto value = Args("cull_focus", Json::parse(c.args)).index("index");
    if (std::string(c.expect) == "!") {
      ASSERT_FALSE(value.ok());
      EXPECT_NE(value.error().find("`index`"), std::string::npos);
      EXPECT_NE(value.error().find("`cull_focus`"), std::string::npos);
    } else {
      ASSERT_TRUE(value.ok()) << value.error();
      EXPECT_EQ(Json(*value), Json::parse(c.expect));
    }
  }
}

// The list [2,0,2] shows that neither sorting nor removal of duplicates takes place, and [] that
// an empty list is a valid argument. In [0,-1] the good first element does not save the rest.
TEST(Args, Indexes) {
  const Case cases[] = {
      {R"({"ids":[]})", "[]"},   {R"({"ids":[2,0,2]})", "[2,0,2]"}, {R"({"ids":[0,-1]})", "!"},
      {R"({"ids":[0.5]})", "!"}, {R"({"ids":["1"]})", "!"},         {R"({"ids":[null]})", "!"},
      {R"({"ids":3})", "!"},     {R"({"ids":null})", "!"},          {R"({})", "!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    auto value = Args("cull_send_keepers", Json::parse(c.args)).indexes("ids");
    if (std::string(c.expect) == "!") {
      ASSERT_FALSE(value.ok());
      // Only the argument's name is checked here; the command's name in the message is covered by
      // the other tests.
      EXPECT_NE(value.error().find("`ids`"), std::string::npos);
    } else {
      ASSERT_TRUE(value.ok()) << value.error();
      EXPECT_EQ(Json(*value), Json::parse(c.expect));
    }
  }
}

// Both accepted forms are expected as the same three-element array, with "" for an absent folder.
// An extra object member is ignored, but an array of one or four elements is unreadable, and so is
// a folder given as null.
TEST(Args, Config) {
  const Case cases[] = {
      {R"({"config":{"server":"s","key":"k","folder":"/f"}})", R"(["s","k","/f"])"},
      {R"({"config":{"server":"s","key":"k"}})", R"(["s","k",""])"},
      {R"({"config":{"server":"s","key":"k","extra":1}})", R"(["s","k",""])"},
      {R"({"config":["s","k"]})", R"(["s","k",""])"},
      {R"({"config":["s","k","/f"]})", R"(["s","k","/f"])"},
      {R"({"config":{"key":"k"}})", "!"},
      {R"({"config":{"server":"s"}})", "!"},
      {R"({"config":{"server":"s","key":null}})", "!"},
      {R"({"config":{"server":"s","key":"k","folder":null}})", "!"},
      {R"({"config":{"server":"s","key":"k","folder":3}})", "!"},
      {R"({"config":["s"]})", "!"},
      {R"({"config":["s","k","f","x"]})", "!"},
      {R"({"config":["s",1]})", "!"},
      {R"({"config":"s"})", "!"},
      {R"({})", "!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    auto value = Args("start_uploader", Json::parse(c.args)).config();
    if (std::string(c.expect) == "!") {
      ASSERT_FALSE(value.ok());
      EXPECT_NE(value.error().find("`config`"), std::string::npos);
      EXPECT_NE(value.error().find("`start_uploader`"), std::string::npos);
    } else {
      ASSERT_TRUE(value.ok()) << value.error();
      // Rebuilds the array in the order server, key, folder, so a parser that swapped two fields
      // would fail.
      EXPECT_EQ(Json::array({value->server, value->key, value->folder}), Json::parse(c.expect));
    }
  }
}

}  // namespace
}  // namespace pictrail::app
