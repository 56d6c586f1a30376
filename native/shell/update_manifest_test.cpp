/*
 * Runs the manifest reader over a table of good and bad manifests, then checks the form of this
 * machine's own target name. The table uses the made-up target linux-test, so its results do not
 * depend on the machine.
 */
#include "shell/update_manifest.h"

#include <gtest/gtest.h>

namespace pictrail::shell {
namespace {

TEST(UpdateManifest, Table) {
  struct Case {
    const char* name;
    const char* manifest;
    const char* error;  // part of the expected error; nullptr when the offer is read
  } cases[] = {
      {"per platform",
       R"({"version":"0.3.0","notes":"Faster.","pub_date":"2025-01-31T12:00:00Z","platforms":{
           "windows-x86_64":{"url":"https://u.example/w.exe","signature":"c2ln"},
           "linux-test":{"url":"https://u.example/pictrail","signature":"c2ln"}}})",
       nullptr},
      {"one platform at the top, version with a v",
       R"({"version":"v0.3.0","url":"HTTPS://u.example/p","signature":"c2ln"})", nullptr},
      {"not JSON", "<html>", "not valid JSON"},
      {"not an object", "[1]", "not valid JSON"},
      {"no version", R"({"url":"https://u.example/p","signature":"c2ln"})", "not a version number"},
      {"version not semantic", R"({"version":"0.3","url":"https://u.example/p","signature":"c2ln"})",
       "not a version number"},
      {"no download for this system",
       R"({"version":"0.3.0","platforms":{"windows-x86_64":{"url":"https://u.example/w.exe","signature":"c2ln"}}})",
       "no download for this system (linux-test)"},
      {"platforms not an object", R"({"version":"0.3.0","platforms":[]})", "no download"},
      {"no address", R"({"version":"0.3.0","signature":"c2ln"})", "no download"},
      {"no signature", R"({"version":"0.3.0","url":"https://u.example/p"})", "not signed"},
      {"empty signature", R"({"version":"0.3.0","url":"https://u.example/p","signature":""})", "not signed"},
      {"download over plain http", R"({"version":"0.3.0","url":"http://u.example/p","signature":"c2ln"})",
       "not offered over https"},
      {"download by another scheme", R"({"version":"0.3.0","url":"file:///tmp/p","signature":"c2ln"})",
       "not offered over https"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto offer = read_update_manifest(c.manifest, "linux-test");
    // Matching a fragment of the sentence shows which refusal was reached, not merely that there
    // was one.
    if (c.error) {
      ASSERT_FALSE(offer.ok());
      EXPECT_NE(offer.error().find(c.error), std::string::npos) << offer.error();
    } else {
      ASSERT_TRUE(offer.ok()) << offer.error();
      // Both accepted rows end here: "v0.3.0" must lose its v, and the upper-case HTTPS address
      // must pass the scheme test.
      EXPECT_EQ(offer->version, "0.3.0");
      // The minor number is the one part of 0.3.0 that is not zero, so a zeroed SemVer would fail
      // here.
      EXPECT_EQ(offer->semver.minor, 3u);
      EXPECT_EQ(offer->signature, "c2ln");
    }
  }
  // The first row lists windows-x86_64 before linux-test, so the url below proves that the entry
  // was picked by name and not by position.
  auto full = read_update_manifest(cases[0].manifest, "linux-test");
  ASSERT_TRUE(full.ok());
  EXPECT_EQ(full->url, "https://u.example/pictrail");
  EXPECT_EQ(full->notes, "Faster.");
  EXPECT_EQ(full->date, "2025-01-31T12:00:00Z");
}

TEST(UpdateManifest, TargetNamesThisMachine) {
  std::string target = update_target();
  EXPECT_TRUE(target.starts_with("linux-")) << target;
  // "linux-" alone is six characters, so a machine name must follow it.
  EXPECT_GT(target.size(), 6u);
}

}  // namespace
}  // namespace pictrail::shell
