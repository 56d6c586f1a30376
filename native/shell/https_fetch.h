// The updater's downloads: one GET over https with libcurl. Plain http is refused, on the first request and
// on every redirect; TLS is checked against the system's root certificates (or, in test builds, one given
// certificate); the usual proxy variables apply. A connection that cannot be made in 30 s, or that moves no
// byte for 60 s, fails rather than leaving the page waiting, and so does a fetch that outlasts its time
// limit. An answer that declares more than the size limit is refused before its body is read.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.h"

namespace pictrail::shell {

struct FetchOptions {
  std::string ca_file;  // trust only this certificate file; empty: the system's roots
  std::string user_agent;
  size_t max_bytes = 0;                     // a larger answer fails
  std::chrono::milliseconds time_limit{0};  // the whole fetch, redirects included; 0: none
};

struct Fetched {
  long status = 0;
  std::string body;
};

// The answer of any status; errors are sentences the page can show.
Result<Fetched> https_get(std::string_view url, const FetchOptions& options);

}  // namespace pictrail::shell
