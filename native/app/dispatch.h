// dispatch_command: the one entry of the page's own commands. It knows the 13 command names and the three
// key-store commands of our own (read_device_key, keep_device_key, delete_device_key), reads each
// command's arguments, runs its body at once on the main thread or as a task of the async runtime, and
// answers the call exactly once. It keeps nothing between calls.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "app/app.h"
#include "app/command.h"
#include "shell/shell.h"

namespace pictrail::app {

enum class Runs { main_thread, task };

struct Command {
  std::string_view name;
  Runs runs;
  CommandBody body;                     // empty until the command is built: the name then answers "not found"
  TextCommandBody text_body = nullptr;  // in place of body, for a command that writes its answer's text
};

// Called on the main thread. Returns false for a name that is not one of the commands (or whose body is
// not built yet): the invocation is left unanswered and the shell rejects it as not found. Otherwise the
// reply has been taken over and is answered now or later.
bool dispatch_command(shell::Invocation& invocation, App& app);

// The same over another table (tests).
bool dispatch_with(std::span<const Command> table, shell::Invocation& invocation, App& app);

// Where a command runs, or empty for an unknown name.
std::optional<Runs> command_runs(std::string_view name);

}  // namespace pictrail::app
