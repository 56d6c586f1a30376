/*
 * Runs the client side of a PKCE sign-in as one straight sequence, where a step that fails returns
 * its text and ends the run. The verifier and the state are made first, and the listener opens
 * before the browser starts because its port is part of the redirect address. The browser carries
 * the state and the challenge; the verifier stays in this process until the code is exchanged. Two
 * commands wrap this for the page, one for the whole sign-in and one that just opens an address.
 */
#include "app/link/sign_in.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <future>

#include "app/link/device_commands.h"
#include "app/link/http_client.h"
#include "app/link/service_calls.h"
#include "app/link/web_encoding.h"
#include "base/fatal_stop.h"
#include "base/text_util.h"
#include "shell/open_browser.h"

#ifndef PICTRAIL_DEFAULT_SERVICE_BASE
// Has no trailing slash, because paths are appended directly and this value does not go through
// normalise_base.
#define PICTRAIL_DEFAULT_SERVICE_BASE "https://pictrail.app"
#endif

namespace pictrail::app {

namespace {

using shell::Json;

bool is_web_url(std::string_view url) { return url.rfind("https://", 0) == 0 || url.rfind("http://", 0) == 0; }

// True for an empty string too. ASCII white space alone counts.
bool is_blank(std::string_view s) { return s.find_first_not_of(" \t\n\v\f\r") == std::string_view::npos; }

// The code exchange: the device key, or the failure's text.
Result<std::string> exchange_code(const std::string& base, const std::string& code, const std::string& verifier) {
  HttpRequest request;
  request.method = "POST";
  request.url = base + "/api/link-device/token";
  request.headers = json_headers();
  request.body = json_body(Json{{"code", code}, {"code_verifier", verifier}});
  HttpClient client;
  auto response = client.send(request);
  if (!response.ok()) return Error(response.error());
  if (is_status_failure(response->status)) return Error("Couldn't complete sign-in. Please try again.");
  auto answer = decode_json(*response);
  if (!answer.ok()) return Error(answer.error());
  // The object test comes first, so the key lookups run on an object. An empty string still counts
  // as a token.
  if (!answer->is_object() || !answer->contains("token") || !(*answer)["token"].is_string()) {
    return Error("No credential returned.");
  }
  return (*answer)["token"].get<std::string>();
}

}  // namespace

std::string random_token(size_t bytes) {
  std::string raw(bytes, '\0');
  // The cast to int limits the request to INT_MAX bytes; the callers here ask for 16 and 32.
  if (RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(bytes)) != 1) {
    // Without randomness no sign-in can be safe: a fatal stop, as for any impossible state.
    fatal_stop("system RNG");
  }
  return base64url(raw);
}

std::string pkce_challenge(std::string_view verifier) {
  // Sized for the largest digest; SHA-256 fills 32 bytes, which size reports, giving 43
  // characters.
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(verifier.data(), verifier.size(), digest, &size, EVP_sha256(), nullptr);
  return base64url(std::string_view(reinterpret_cast<char*>(digest), size));
}

std::string browser_address(std::string_view base, std::string_view redirect, std::string_view state,
                            std::string_view challenge) {
  // The three values are encoded because the redirect holds ":" and "/"; the base goes in as it
  // is.
  return std::string(base) + "/link-device?redirect_uri=" + percent_encode(redirect) +
         "&state=" + percent_encode(state) + "&code_challenge=" + percent_encode(challenge);
}

std::string device_name() {
  // One byte more than gethostname is told of, and zeroed, so a name cut to fit still ends in NUL.
  char name[HOST_NAME_MAX + 1] = {0};
  if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0' || !is_valid_utf8(name)) return "LocalHost";
  return name;
}

Status open_in_browser(const std::string& url, const std::function<Status(const std::string&)>& launch) {
  if (!is_web_url(url)) return Error("not a web URL");
  Status opened = launch ? launch(url) : shell::open_with_default_handler(url);
  if (!opened.ok()) return Error("Couldn't open your browser.");
  return {};
}

Result<std::string> sign_in(Runtime& runtime, std::string_view server, const SignInOptions& options) {
  std::string base = normalise_base(server);
  // The fallback is not normalised, so default_base must come without white space or a trailing
  // slash.
  if (base.empty()) base = options.default_base.empty() ? PICTRAIL_DEFAULT_SERVICE_BASE : options.default_base;
  // The base comes from the page: only a web address may reach the browser (and a listener is only
  // opened for one).
  if (!is_web_url(base)) return Error("not a web URL");

  const std::string verifier = random_token(32);
  const std::string challenge = pkce_challenge(verifier);
  const std::string state = random_token(16);

  auto listener = CallbackListener::open();
  if (!listener.ok()) return Error(listener.error());
  const std::string redirect = "http://127.0.0.1:" + std::to_string((*listener)->port()) + "/callback";
  if (Status opened = open_in_browser(browser_address(base, redirect, state, challenge), options.launch);
      !opened.ok()) {
    return Error(opened.error());
  }

  // The wait blocks a thread of the blocking pool for up to the deadline; the listener closes with it.
  auto outcome = std::make_shared<std::promise<Result<std::string>>>();
  // The future is taken before the closure moves the promise pointer away.
  auto waited = outcome->get_future();
  // The promise and the listener can only be moved; holding them through shared pointers keeps the
  // closure copyable.
  runtime.spawn_blocking([outcome, owned = std::make_shared<std::unique_ptr<CallbackListener>>(std::move(*listener)),
                          state, deadline = options.deadline]() mutable {
    outcome->set_value(wait_for_callback(std::move(*owned), state, deadline));
  });
  // Has no time limit of its own: it relies on wait_for_callback returning by the deadline.
  Result<std::string> code = waited.get();
  if (!code.ok()) return Error(code.error());

  // Must be the verifier whose challenge went into the browser's address, and the same base.
  auto key = exchange_code(base, *code, verifier);
  if (!key.ok()) return key;

  // The device is linked now; a name that cannot be set changes nothing of that.
  const std::string name = device_name();
  if (!is_blank(name)) (void)set_device_label(base, *key, name);
  return key;
}

Result<Json> sign_in_command(const Args& args, App& app) {
  auto server = args.text("server");
  if (!server.ok()) return Error(server.error());
  auto key = sign_in(app.runtime, *server);
  if (!key.ok()) return Error(key.error());
  // The key goes back to the page as a JSON string.
  return Json(*key);
}

Result<Json> open_url_command(const Args& args, App&) {
  auto url = args.text("url");
  if (!url.ok()) return Error(url.error());
  if (Status opened = open_in_browser(*url); !opened.ok()) return Error(opened.error());
  return Json(nullptr);
}

}  // namespace pictrail::app
