/*
 * Finds a command by name in a table, runs its body on the calling thread or in a runtime task,
 * and turns the body's result into the reply. Both ways of running meet in run_and_answer, so an
 * answer does not depend on where the body ran. A name without a runnable body is turned down
 * before anything is taken from the invocation.
 */
#include "app/dispatch.h"

#include <array>
#include <utility>

#include "app/command.h"
#include "app/cull/cull_run.h"
#include "app/cull/cull_session.h"
#include "app/cull/send_keepers.h"
#include "app/link/auto_upload.h"
#include "app/link/device_commands.h"
#include "app/link/key_store.h"
#include "app/link/sign_in.h"

namespace pictrail::app {

namespace {

// The page's commands. Only cull_focus, start_uploader and stop_uploader run on the main thread: they are
// short and touch only their state's lock.
constexpr std::array<Command, 16> k_commands{{
    {"sign_in", Runs::task, &sign_in_command},
    {"open_url", Runs::task, &open_url_command},
    {"device_status", Runs::task, &device_status_command},
    {"rename_device", Runs::task, &rename_device_command},
    {"set_gallery", Runs::task, &set_gallery_command},
    {"list_galleries", Runs::task, &list_galleries_command},
    {"sign_out", Runs::task, &sign_out_command},
    {"start_uploader", Runs::main_thread, &start_uploader_command},
    {"stop_uploader", Runs::main_thread, &stop_uploader_command},
    {"cull_open_folder", Runs::task, nullptr, &cull_open_folder_command},
    {"cull_focus", Runs::main_thread, &cull_focus_command},
    {"cull_run", Runs::task, &cull_run_command},
    {"cull_send_keepers", Runs::task, &cull_send_keepers_command},
    // Commands of our own: the device key in the desktop's secret service (D-Bus calls: tasks).
    {"read_device_key", Runs::task, &read_device_key_command},
    {"keep_device_key", Runs::task, &keep_device_key_command},
    {"delete_device_key", Runs::task, &delete_device_key_command},
}};

// Names match exactly, case included, and the first match wins. The result points into the table,
// and a spawned task keeps that pointer, so the table must outlive the tasks started from it.
const Command* find_command(std::span<const Command> table, std::string_view name) {
  for (const Command& command : table) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

// Each path answers the reply once. A body only returns a result and never sees the reply.
void run_and_answer(const Command& command, const shell::Json& args, shell::Reply& reply, App& app) {
  // A text body takes precedence over a JSON body, and its text is handed on as written.
  if (command.text_body) {
    Result<std::string> text = command.text_body(Args(command.name, args), app);
    if (text.ok()) return reply.resolve_text(std::move(*text));
    return reply.reject(text.error());
  }
  Result<shell::Json> outcome = command.body(Args(command.name, args), app);
  if (outcome.ok()) {
    reply.resolve(*outcome);
  } else {
    reply.reject(outcome.error());
  }
}

}  // namespace

// Looks only at the name, so a command whose body is still empty also reports where it would run.
std::optional<Runs> command_runs(std::string_view name) {
  const Command* command = find_command(k_commands, name);
  if (!command) return std::nullopt;
  return command->runs;
}

bool dispatch_command(shell::Invocation& invocation, App& app) { return dispatch_with(k_commands, invocation, app); }

bool dispatch_with(std::span<const Command> table, shell::Invocation& invocation, App& app) {
  const Command* command = find_command(table, invocation.command);
  // Must come before the moves below: on false the caller still holds the arguments and an
  // unanswered reply.
  if (!command || (!command->body && !command->text_body)) return false;

  // The body finishes before this returns, so the invocation's own arguments and reply can be used
  // without moving them.
  if (command->runs == Runs::main_thread) {
    run_and_answer(*command, invocation.args, invocation.reply, app);
    return true;
  }
  // The task owns the arguments and the reply from here; nothing keeps or awaits it.
  app.runtime.spawn([command, args = std::move(invocation.args), reply = std::move(invocation.reply), &app]() mutable {
    // The task holds app by reference, so app must still exist when the body runs.
    run_and_answer(*command, args, reply, app);
  });
  // True means that the reply was taken over; the command may still be running or may end in an
  // error.
  return true;
}

}  // namespace pictrail::app
