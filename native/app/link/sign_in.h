// Browser sign-in: links this computer to the user's account. The user signs in in the default browser,
// which the service sends back to a loopback listener opened for this one sign-in; the returned code and a
// PKCE verifier (S256) are exchanged for the device key, the device is named after the computer, and the
// key is the result. open_url opens a page of the service in the same browser. Nothing is kept.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "app/app.h"
#include "app/args.h"
#include "app/link/callback_listener.h"
#include "base/result.h"
#include "shell/shell.h"

namespace pictrail::app {

struct SignInOptions {
  // How long the listener waits for the browser.
  std::chrono::milliseconds deadline = k_sign_in_deadline;
  // Starts the browser on a URL; the desktop's default handler unless a test replaces it.
  std::function<Status(const std::string& url)> launch;
  // The service used when `server` is empty once normalised.
  std::string default_base;
};

// Resolves with the device key, or fails with "not a web URL", "Couldn't open your browser.", the
// listener's texts, "Couldn't complete sign-in. Please try again.", "No credential returned." or the
// HTTP client's text. Blocks the calling task; the wait for the browser runs on the blocking pool.
Result<std::string> sign_in(Runtime& runtime, std::string_view server, const SignInOptions& options = {});

// Opens an http or https URL in the default browser: "not a web URL" for any other, "Couldn't open your
// browser." when it cannot be started.
Status open_in_browser(const std::string& url, const std::function<Status(const std::string&)>& launch = {});

// n bytes of the system's random source as URL-safe base64 without padding. A random source that fails
// ends the program ("system RNG").
std::string random_token(size_t bytes);
// URL-safe base64, without padding, of the SHA-256 of the verifier.
std::string pkce_challenge(std::string_view verifier);
// base + "/link-device?redirect_uri=...&state=...&code_challenge=..."
std::string browser_address(std::string_view base, std::string_view redirect, std::string_view state,
                            std::string_view challenge);
// The computer's name, or "LocalHost" when it cannot be read as Unicode.
std::string device_name();

Result<shell::Json> sign_in_command(const Args& args, App& app);
Result<shell::Json> open_url_command(const Args& args, App& app);

}  // namespace pictrail::app
