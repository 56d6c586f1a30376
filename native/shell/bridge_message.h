// The page's side of a call, as the bridge script posts it: the JSON text {token, cmd, args}. The token is
// a secret of this run that only the bridge script in our own page's top frame knows, so a message from
// any other frame, or from a page of another origin, is refused.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "shell/shell.h"

namespace pictrail::shell {

struct PageCall {
  std::string cmd;
  Json args;  // an object; {} when the page sent none
};

// Reads one posted message. Errors are the plain text the page's Promise rejects with.
Result<PageCall> read_page_call(std::string_view text, std::string_view token);

// The message every refused caller gets: it names nothing of the bridge.
inline constexpr std::string_view k_refused_caller = "the command bridge only serves the application's own page";

}  // namespace pictrail::shell
