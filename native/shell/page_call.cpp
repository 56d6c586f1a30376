/*
 * Chooses the route of a page call from its name, its window and the rules, and runs nothing
 * itself. Command names need only an installed handler; shell operations pass the permission check
 * first and the availability check second.
 */
#include "shell/page_call.h"

#include "shell/permissions.h"

namespace pictrail::shell {

PageCallRoute route_page_call(std::string_view name, std::string_view window, const PageCallRules& rules) {
  using Kind = PageCallRoute::Kind;
  if (!is_shell_operation(name)) {
    if (!rules.has_commands) return {Kind::refused, command_not_found(name)};
    return {Kind::command, {}};
  }
  // The permission comes first: a window learns nothing of operations it may not call.
  if (!permits(rules.permissions, name, window)) return {Kind::refused, std::string(name) + " is not allowed"};
  const std::optional<OperationNeeds> needs = rules.find_operation(name);
  // An operation with no facility only has to exist. An unknown operation and a missing facility
  // give the same refusal.
  if (!needs || (needs->facility && !rules.facilities.count(*needs->facility))) {
    return {Kind::refused, std::string(name) + " is not available in this application"};
  }
  return {Kind::operation, {}};
}

std::string command_not_found(std::string_view name) { return "command " + std::string(name) + " not found"; }

}  // namespace pictrail::shell
