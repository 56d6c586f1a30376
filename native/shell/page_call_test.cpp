/*
 * Drives route_page_call with a small made-up application: four permissions, one added facility
 * and a lookup that knows three operations. The table compares both the route and the exact
 * refusal text, which is what the page gets to see.
 */
#include "shell/page_call.h"

#include <gtest/gtest.h>

#include <vector>

namespace pictrail::shell {
namespace {

TEST(PageCall, RoutesByPermissionFacilityAndName) {
  // "window:fly" is granted although the lookup does not know it, and "updater:check" although its
  // facility is not added, so both get past the permission check and fail on availability.
  const std::vector<Permission> permissions = {
      {"window:show", "main"}, {"dialog:open", "*"}, {"updater:check", "main"}, {"window:fly", "main"}};
  const std::set<Facility> facilities = {Facility::dialog};
  const FindOperation find = [](std::string_view name) -> std::optional<OperationNeeds> {
    if (name == "window:show") return OperationNeeds{};
    if (name == "dialog:open") return OperationNeeds{Facility::dialog};
    if (name == "updater:check") return OperationNeeds{Facility::updater};
    return std::nullopt;
  };
  using Kind = PageCallRoute::Kind;
  // "window:fly" appears twice to pin the order of the checks: from "main" it is "not available",
  // from "other" it is "not allowed".
  struct Case {
    const char* name;
    const char* window;
    bool has_commands;
    Kind kind;
    const char* refusal;
  } cases[] = {
      {"cull_run", "main", true, Kind::command, ""},
      {"no_such_command", "main", true, Kind::command, ""},  // the invoke handler says whether it knows it
      {"cull_run", "main", false, Kind::refused, "command cull_run not found"},
      {"window:show", "main", true, Kind::operation, ""},
      {"window:show", "other", true, Kind::refused, "window:show is not allowed"},
      {"window:hide", "main", true, Kind::refused, "window:hide is not allowed"},
      {"dialog:open", "other", true, Kind::operation, ""},
      {"updater:check", "main", true, Kind::refused, "updater:check is not available in this application"},
      {"window:fly", "main", true, Kind::refused, "window:fly is not available in this application"},
      {"window:fly", "other", true, Kind::refused, "window:fly is not allowed"},
      {"window:show", "main", false, Kind::operation, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " from " + c.window);
    // The rules hold a view of `permissions` and a reference to `facilities`, so both must outlive
    // the call.
    const PageCallRoute route = route_page_call(c.name, c.window, {permissions, facilities, find, c.has_commands});
    EXPECT_EQ(route.kind, c.kind);
    EXPECT_EQ(route.refusal, c.refusal);
  }
}

TEST(PageCall, UnknownCommandText) { EXPECT_EQ(command_not_found("nope"), "command nope not found"); }

}  // namespace
}  // namespace pictrail::shell
