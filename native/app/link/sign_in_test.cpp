/*
 * Tests sign-in from its small helpers up to whole runs against a fake gallery service. The first
 * tests call the token, query, page and listener functions directly, with the HTTP client playing
 * the browser. The SignInTest cases then run sign_in, most of them through the desktop's real URL
 * handler, which environment variables point at a curl script. That desktop is shared by the
 * suite, while the gallery and the runtime are new for each test. Tests that run before it must
 * pass a launcher of their own, since GIO reads those variables on first use.
 */
#include "app/link/sign_in.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <regex>
#include <thread>

#include "app/dispatch.h"
#include "app/link/callback_listener.h"
#include "app/link/http_client.h"
#include "app/testing/temp_dir.h"
#include "base/embedded_table.h"
#include "fake_gallery/fake_gallery.h"
#include "shell/asset_server.h"
#include "shell/fake_shell.h"
#include "ui/ui_files.h"

namespace pictrail::app {
namespace {

using fake::FakeGallery;
using fake::Fault;
using shell::Json;
using namespace std::chrono_literals;

TEST(Pkce, LengthsAlphabetAndTheKnownChallenge) {
  // The values are random, and "-" or "_" turns up in just some of them, so several rounds are
  // checked.
  for (int i = 0; i < 20; ++i) {
    std::string verifier = random_token(32);
    std::string state = random_token(16);
    // Unpadded base64 carries 6 bits a character: 32 bytes are 256 bits, so 43 characters, and 16
    // bytes are 128 bits, so 22.
    EXPECT_EQ(verifier.size(), 43u);
    EXPECT_EQ(state.size(), 22u);
    EXPECT_EQ(pkce_challenge(verifier).size(), 43u);
    for (const std::string& s : {verifier, state, pkce_challenge(verifier)}) {
      EXPECT_EQ(s.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
                std::string::npos);
    }
  }
  // The example pair of RFC 7636, which ties the digest and the encoding to the standard and not
  // just to each other.
  EXPECT_EQ(pkce_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  // ":" and "/" must be escaped inside the redirect, while "-", "_", "~" and "." stay as they are.
  EXPECT_EQ(browser_address("https://h.example", "http://127.0.0.1:5/callback", "st-_", "ch~."),
            "https://h.example/link-device?redirect_uri=http%3A%2F%2F127.0.0.1%3A5%2Fcallback&state=st-_"
            "&code_challenge=ch~.");
}

TEST(QueryParam, DecodesTheFirstMemberOfThatName) {
  // A "+" stays a plus, and a malformed escape such as "%zz" or a cut "%4" is kept as text.
  // "code=" yields an empty value, but "code" without "=" yields none. In "%41b" just two hex
  // digits belong to the escape, so the result is "Ab".
  struct Case {
    const char* target;
    const char* key;
    std::optional<std::string> value;
  } cases[] = {
      {"/callback?state=a&code=b", "code", "b"},
      {"/callback?state=one&state=two", "state", "one"},
      {"/callback?code=a+b%2Fc%zz%4", "code", "a+b/c%zz%4"},
      {"/callback?code=", "code", ""},
      {"/callback?code", "code", std::nullopt},
      {"/callback", "state", std::nullopt},
      {"/callback?x=1&co%64e=2", "code", std::nullopt},      // names are not decoded
      {"/callback?code=%ff&code=ok", "code", std::nullopt},  // not UTF-8: nothing, later pieces not looked at
      {"/callback?state=%41b&", "state", "Ab"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(query_param(c.target, c.key), c.value);
  }
}

TEST(CallbackPage, ShowsTheMessageInItsColour) {
  std::string ok = callback_page(true, "You can close this tab.");
  EXPECT_NE(ok.find("<p>You can close this tab.</p>"), std::string::npos);
  EXPECT_NE(ok.find("color:var(--foreground)"), std::string::npos);
  EXPECT_NE(callback_page(false, "x").find("color:var(--destructive)"), std::string::npos);
  // Both calls must return the same object, so the encoded font is shared and not built anew for
  // each page.
  EXPECT_EQ(&font_data_uri(), &font_data_uri());
}

// The page's own typeface travels inside the result page: the whole variable font, base64 in a data address.
TEST(CallbackPage, CarriesThePagesFont) {
  auto stored = embedded::ui_table().find("/manrope.woff2");
  ASSERT_TRUE(stored) << "the page's build emits /manrope.woff2";
  // The table holds the file Brotli-compressed, so it is unpacked before its size and signature
  // are looked at.
  auto font = shell::brotli_decompress(*stored);
  ASSERT_TRUE(font.ok());
  ASSERT_GT(font->size(), 20000u);  // a variable Latin WOFF2, not an empty or cut file
  // The signature that opens a WOFF2 file.
  EXPECT_EQ(font->substr(0, 4), "wOF2");
  const std::string prefix = "data:font/woff2;base64,";
  ASSERT_EQ(font_data_uri().rfind(prefix, 0), 0u);
  // Padded base64 writes 4 characters for each started group of 3 bytes: 20002 bytes make 6668
  // groups, so 26672 characters.
  EXPECT_EQ(font_data_uri().size(), prefix.size() + (font->size() + 2) / 3 * 4);
  EXPECT_NE(callback_page(true, "x").find(font_data_uri()), std::string::npos);
}

// Sends one browser request to the listener and returns the page it got.
std::future<std::string> browse(const std::string& url) {
  // The URL is captured by value, as the task may outlive the caller's string. A failed request
  // becomes text starting with "failed: ", so callers compare strings in both cases.
  return std::async(std::launch::async, [url] {
    HttpClient client;
    auto answer = client.send(HttpRequest{.url = url});
    return answer.ok() ? answer->body : "failed: " + answer.error();
  });
}

TEST(WaitForCallback, AnswersEveryRequestAndEndsOnTheCallback) {
  // The state is judged before the code: a bare "/callback" lacks both and reports the state.
  // "/callbackx/y" is accepted, so the path need only begin with "/callback". "%C3" is a lone
  // UTF-8 lead byte, which counts as no code.
  struct Case {
    std::string target;
    std::string outcome;  // the code, or the error
    std::string page_text;
  } cases[] = {
      {"/callback?state=S&code=c%2B1", "c+1", "You're connected."},
      {"/callback?code=c&state=S", "c", "You're connected."},
      {"/callbackx/y?state=S&code=c", "c", "You're connected."},
      {"/callback?state=T&code=c", "State mismatch.", "didn't come from the Pictrail app"},
      {"/callback", "State mismatch.", "didn't come from the Pictrail app"},
      {"/callback?state=S", "No code returned.", "Sign-in failed."},
      {"/callback?state=S&code=", "No code returned.", "Sign-in failed."},
      {"/callback?state=S&code=%C3", "No code returned.", "Sign-in failed."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    // The wait takes ownership of the listener, so each case opens its own.
    auto listener = CallbackListener::open();
    ASSERT_TRUE(listener.ok()) << listener.error();
    const std::string base = "http://127.0.0.1:" + std::to_string((*listener)->port());
    // The wait runs on another thread, leaving this one free to play the browser. The port was
    // read above, before the listener is moved away.
    auto waited = std::async(
        std::launch::async, [l = std::move(*listener)]() mutable { return wait_for_callback(std::move(l), "S", 30s); });
    // Any other path gets a neutral page and the wait goes on.
    EXPECT_NE(browse(base + "/favicon.ico").get().find("You can close this tab."), std::string::npos);
    // The path is case-sensitive: even with the right state and a code, "/CALLBACK" does not end
    // the wait.
    EXPECT_NE(browse(base + "/CALLBACK?state=S&code=c").get().find("You can close this tab."), std::string::npos);
    // The browser gets a page when the sign-in fails too, so this must return in the error cases
    // as well.
    std::string page = browse(base + c.target).get();
    EXPECT_NE(page.find(c.page_text), std::string::npos) << page;
    Result<std::string> outcome = waited.get();
    EXPECT_EQ(outcome.ok() ? *outcome : outcome.error(), c.outcome);
    // The listener is closed once the wait has ended.
    EXPECT_EQ(browse(base + c.target).get().rfind("failed: error sending request", 0), 0u);
  }
}

TEST(WaitForCallback, TimesOutWithoutAnswering) {
  auto listener = CallbackListener::open();
  ASSERT_TRUE(listener.ok());
  // No request is sent, so the short deadline is what ends the wait.
  auto outcome = wait_for_callback(std::move(*listener), "S", 50ms);
  EXPECT_EQ(outcome.error(), "Sign-in timed out. Start it again from the app.");
}

TEST(OpenUrl, OnlyWebAddressesReachTheBrowser) {
  std::vector<std::string> opened;
  // Records what would have been opened, so the test can tell a refusal from a launch and no real
  // browser starts.
  auto launch = [&](const std::string& url) -> Status {
    opened.push_back(url);
    return {};
  };
  // The upper-case scheme and the single slash of "http:/x" fail the exact prefix match.
  for (const char* url :
       {"HTTPS://h.example", "file:///etc/passwd", "mailto:a@b.c", "ftp://h.example", "", "http:/x"}) {
    SCOPED_TRACE(url);
    EXPECT_EQ(open_in_browser(url, launch).error(), "not a web URL");
  }
  EXPECT_TRUE(opened.empty());
  // Nothing after the prefix is looked at, so an address without a host is passed on.
  EXPECT_TRUE(open_in_browser("http://", launch).ok());
  EXPECT_TRUE(open_in_browser("https://h.example/dashboard", launch).ok());
  EXPECT_EQ(opened, (std::vector<std::string>{"http://", "https://h.example/dashboard"}));
  // The launcher's own text is replaced by the fixed message for the user.
  auto broken = [](const std::string&) -> Status { return Error("no browser"); };
  EXPECT_EQ(open_in_browser("https://h.example", broken).error(), "Couldn't open your browser.");
}

// A desktop of our own whose default browser for http is a script that follows the service's redirect back
// to the sign-in listener with curl, as a browser would, and keeps the page it ends on.
class FakeBrowserDesktop {
 public:
  FakeBrowserDesktop() {
    auto data = dir / "data";
    auto config = dir / "config";
    std::filesystem::create_directories(data / "applications");
    std::filesystem::create_directories(config);
    std::filesystem::create_directories(dir / "pages");
    std::filesystem::create_directories(dir / "system");
    auto browser = dir / "fake-browser";
    // A page appears under its name only once it is whole: the browser may still be reading it when the
    // sign-in that answered it has ended.
    const std::string pages = (dir / "pages").string();
    // "$$" is the script's process id, so two browsers running at once write different files. -L
    // follows the service's redirect to the listener, and the rename happens only if curl
    // succeeded.
    write_file(browser, "#!/bin/sh\ncurl -sS -L -o \"" + pages + "/.page-$$\" \"$1\" && mv \"" + pages +
                            "/.page-$$\" \"" + pages + "/page-$$.html\"\n");
    // The handler executes the script directly, so it needs the execute permission.
    std::filesystem::permissions(browser, std::filesystem::perms::owner_all);
    // The handler puts the address in place of %u, which the script sees as "$1".
    write_file(data / "applications" / "pictrail-fake-browser.desktop",
               "[Desktop Entry]\nType=Application\nName=Fake browser\nExec=" + browser.string() +
                   " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n");
    // Makes the script the default for both schemes; the fake service's address and a real one
    // could differ in scheme.
    write_file(config / "mimeapps.list",
               "[Default Applications]\nx-scheme-handler/http=pictrail-fake-browser.desktop\n"
               "x-scheme-handler/https=pictrail-fake-browser.desktop\n");
    // Read by GIO on first use: set before anything in this process opens a URL.
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    // Points the system-wide lookups at an empty directory, so the machine's own browsers and
    // defaults are not picked up.
    setenv("XDG_DATA_DIRS", (dir / "system").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (dir / "system").c_str(), 1);
  }

  // The pages the browser has read whole so far.
  std::vector<std::string> pages() const {
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "pages")) {
      // A name with a leading dot is a page curl is still writing.
      if (entry.path().filename().string().starts_with(".")) continue;
      std::ifstream in(entry.path());
      out.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return out;
  }

  TempDir dir;
};

class SignInTest : public ::testing::Test {
 protected:
  // One desktop serves the suite, since a second would set the variables after GIO may have read
  // them. Its directory has to outlast the tests that start the script.
  static void SetUpTestSuite() { desktop = new FakeBrowserDesktop(); }
  static void TearDownTestSuite() {
    delete desktop;
    desktop = nullptr;
  }

  Result<std::string> run(std::string server, SignInOptions options = {}) {
    // Cuts the default wait to 30 s so a broken run ends sooner. A deadline set by the test, such
    // as 10 ms, is kept; one equal to the default cannot be told apart and is replaced.
    if (options.deadline == k_sign_in_deadline) options.deadline = 30s;
    return sign_in(runtime, server, options);
  }

  static FakeBrowserDesktop* desktop;
  FakeGallery gallery;
  // Declared after the gallery, so it is destroyed first, while the gallery still exists.
  Runtime runtime;
};
FakeBrowserDesktop* SignInTest::desktop = nullptr;

TEST_F(SignInTest, TheBrowserComesBackAndTheCodeBecomesTheDeviceKey) {
  // Cleared first, so the label compared below must have been set by this sign-in.
  gallery.set_label("");
  // The white space and the slash must be removed: a slash left in place would give
  // "//link-device", which the pattern below does not match.
  auto key = run("  " + gallery.base() + "/ ");
  ASSERT_TRUE(key.ok()) << key.error();
  EXPECT_EQ(*key, gallery.device_key());

  auto link = gallery.requests_to("link-device");
  ASSERT_EQ(link.size(), 1u);
  EXPECT_TRUE(std::regex_match(link[0].target,
                               std::regex("/link-device\\?redirect_uri=http%3A%2F%2F127\\.0\\.0\\.1%3A[0-9]+%2Fcallback"
                                          "&state=[A-Za-z0-9_-]{22}&code_challenge=[A-Za-z0-9_-]{43}")))
      << link[0].target;
  auto token = gallery.requests_to("token");
  ASSERT_EQ(token.size(), 1u);
  // There is no key yet at this point; the code and the verifier are what the exchange presents.
  EXPECT_FALSE(token[0].has_header("authorization"));
  EXPECT_TRUE(std::regex_match(token[0].body, std::regex(R"(\{"code":"[^"]+","code_verifier":"[A-Za-z0-9_-]{43}"\})")));
  // The device is named after the computer, with the new key.
  EXPECT_EQ(gallery.label(), device_name());
  EXPECT_EQ(gallery.requests_to("me-patch").at(0).header("authorization"), "Bearer " + gallery.device_key());

  // The browser shows the listener's page once it has read it, which may be after the sign-in has ended.
  auto connected = [] {
    for (const auto& page : desktop->pages()) {
      if (page.find("You're connected.") != std::string::npos) return true;
    }
    return false;
  };
  // Polls every 10 ms and gives up after 30 s, so a page that does not arrive fails the
  // expectation below and does not hang the test.
  for (auto end = std::chrono::steady_clock::now() + 30s; !connected() && std::chrono::steady_clock::now() < end;) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(connected());
}

TEST_F(SignInTest, TheBrowsersAnswerIsChecked) {
  // The fake service fills in {state} and {code} before it redirects. A wrong state is reported
  // even when a valid code comes with it.
  struct Case {
    std::string query;
    std::string error;
  } cases[] = {
      {"state=not-ours&code={code}", "State mismatch."},
      {"code={code}", "State mismatch."},
      {"state={state}", "No code returned."},
      {"state={state}&code=", "No code returned."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    gallery.set_redirect_query(c.query);
    EXPECT_EQ(run(gallery.base()).error(), c.error);
  }
  // A refused callback ends the sign-in before the exchange, so no code or verifier was sent.
  EXPECT_TRUE(gallery.requests_to("token").empty());
}

TEST_F(SignInTest, TheExchangesFailures) {
  // An error status gives the sign-in's own text and a body that is not JSON gives the client's.
  // Valid JSON with a numeric token or none at all counts as no credential.
  struct Case {
    const char* endpoint;
    Fault fault;
    std::string error;
  } cases[] = {
      {"token", Fault{.status = 400}, "Couldn't complete sign-in. Please try again."},
      {"token", Fault{.not_json = true}, "error decoding response body"},
      {"token", Fault{.status = 200, .body = R"({"token":5})"}, "No credential returned."},
      {"token", Fault{.status = 200, .body = R"({"key":"k"})"}, "No credential returned."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    gallery.fail(c.endpoint, c.fault);
    EXPECT_EQ(run(gallery.base()).error(), c.error);
  }
  // An empty key is a key; a device that cannot be named is still linked.
  gallery.fail("token", Fault{.status = 200, .body = R"({"token":""})"});
  EXPECT_EQ(*run(gallery.base()), "");
  gallery.clear_faults();
  gallery.fail("me-patch", Fault{.status = 500});
  // The 500 hits the naming request, which comes after the exchange, so the key is still returned.
  EXPECT_EQ(*run(gallery.base()), gallery.device_key());
}

TEST_F(SignInTest, AServerThatIsNotAWebAddressOpensNothing) {
  // A missing scheme is not filled in: "h.example" is refused like the others.
  for (const char* server : {"file:///etc", "javascript:alert(1)", "HTTPS://h.example", "h.example"}) {
    SCOPED_TRACE(server);
    EXPECT_EQ(run(server).error(), "not a web URL");
  }
  // An empty base falls back to the built-in service (here a fake one, reached by nobody).
  std::string opened;
  SignInOptions options;
  options.default_base = "https://gallery.invalid";
  // Differs from the default deadline, so run leaves it as it is.
  options.deadline = 10ms;
  options.launch = [&](const std::string& url) -> Status {
    opened = url;
    return {};
  };
  // " /" loses its space and then its slash, which leaves nothing, so default_base is used. The
  // launcher reports success but no browser comes, and the wait times out.
  EXPECT_EQ(run(" /", options).error(), "Sign-in timed out. Start it again from the app.");
  EXPECT_EQ(opened.rfind("https://gallery.invalid/link-device?redirect_uri=", 0), 0u);
  options.launch = [](const std::string&) -> Status { return Error("nothing registered"); };
  // The launch fails before the wait begins, so the short deadline plays no part.
  EXPECT_EQ(run(gallery.base(), options).error(), "Couldn't open your browser.");
}

TEST_F(SignInTest, TwoSignInsSideBySideEachGetTheirOwnAnswer) {
  shell::FakeApp handle;
  // The commands take sign_in's default options, so the 30 s that run sets does not apply here.
  App app{handle, runtime};
  shell::RecordedReply first, second;
  shell::Invocation a{"sign_in", Json{{"server", gallery.base()}}, first.reply()};
  shell::Invocation b{"sign_in", Json{{"server", gallery.base()}}, second.reply()};
  ASSERT_TRUE(dispatch_command(a, app));
  // Dispatched before the first reply is awaited, so the two can overlap. They have separate
  // listeners, ports and states, which keeps one browser's answer from ending the other's wait.
  ASSERT_TRUE(dispatch_command(b, app));
  ASSERT_TRUE(first.wait(60s));
  ASSERT_TRUE(second.wait(60s));
  EXPECT_TRUE(first.state->ok) << first.state->payload;
  EXPECT_TRUE(second.state->ok) << second.state->payload;
  // The payload is JSON text, so the key is compared in its quoted form.
  EXPECT_EQ(first.state->payload, Json(gallery.device_key()).dump());
  // One exchange for each sign-in: neither reuses the other's code or key.
  EXPECT_EQ(gallery.requests_to("token").size(), 2u);
}

}  // namespace
}  // namespace pictrail::app
