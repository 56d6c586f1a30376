// Where one of the page's calls goes, decided without GTK or WebKit. A name "facility:operation" is a
// shell operation: the permission list must grant it to the calling window, then the shell must have it
// and the application must have added the facility it needs. Any other name is one of our commands, which
// the invoke handler answers or does not know.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "shell/app_config.h"
#include "shell/application.h"

namespace pictrail::shell {

// What the routing needs to know of a shell operation this shell has: the facility it needs, if any.
struct OperationNeeds {
  std::optional<Facility> facility;
};
// The needs of the operation of that name, or nothing when this shell has no such operation.
using FindOperation = std::function<std::optional<OperationNeeds>(std::string_view name)>;

// What the application set up for the page's calls.
struct PageCallRules {
  std::span<const Permission> permissions;
  const std::set<Facility>& facilities;
  FindOperation find_operation;
  bool has_commands = false;  // an invoke handler is installed
};

struct PageCallRoute {
  enum class Kind { operation, command, refused };
  Kind kind = Kind::refused;
  std::string refusal;  // when refused: the text the call is rejected with
};

// The route of the call `name` made by the page in the window labelled `window`.
PageCallRoute route_page_call(std::string_view name, std::string_view window, const PageCallRules& rules);

// The rejection of a command that the invoke handler does not know.
std::string command_not_found(std::string_view name);

}  // namespace pictrail::shell
