/*
 * Parses a posted message and checks its token before looking at the command, so a caller without
 * the token learns nothing about what else was wrong.
 */
#include "shell/bridge_message.h"

namespace pictrail::shell {

Result<PageCall> read_page_call(std::string_view text, std::string_view token) {
  // Invalid JSON yields a discarded value instead of throwing, and that fails the object check
  // below.
  Json message = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!message.is_object()) return Error(std::string(k_refused_caller));
  auto sent_token = message.find("token");
  // Without the empty check, a message with an empty token would match an unset one.
  if (sent_token == message.end() || !sent_token->is_string() || token.empty() ||
      sent_token->get_ref<const std::string&>() != token) {
    return Error(std::string(k_refused_caller));
  }
  auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string()) return Error("a call without a command name");
  PageCall call{cmd->get<std::string>(), Json::object()};
  auto args = message.find("args");
  if (args != message.end() && !args->is_null()) {
    if (!args->is_object()) return Error("arguments of " + call.cmd + " must be an object");
    call.args = std::move(*args);
  }
  return call;
}

}  // namespace pictrail::shell
