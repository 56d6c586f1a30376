// cull_send_keepers: uploads the keepers of the open folder to the device's gallery, one after another,
// reporting each step as "send-progress" and answering the number of uploads that failed.
//
// The keepers' paths are copied out of the open folder at the start; opening another folder while a send
// runs changes nothing of it. An upload that fails is reported and counted, never retried, and the next
// keeper follows.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/args.h"
#include "app/cull/cull_state.h"
#include "base/result.h"
#include "shell/shell.h"

namespace pictrail::app {

// The payload of "send-progress".
struct SendProgress {
  uint64_t done = 0;                 // keepers finished before the current one; total in the closing event
  uint64_t total = 0;                // keepers being sent
  std::string name;                  // the current keeper's file name ("photo" without a usable one); empty at the end
  std::optional<std::string> error;  // the upload's error text in a failure event
};

// {done, total, name, error}, in that order.
shell::Json send_progress_to_json(const SendProgress& progress);

// The paths of the photos at `ids`, in the order given; ids outside the list are skipped, repeated ids are
// kept. Empty when no folder is open.
std::optional<std::vector<std::filesystem::path>> select_keepers(CullState& state, std::span<const uint64_t> ids);

// Sends the keepers with `server` and `key` exactly as given. Fails with "no folder open" or "no keepers to
// send" (and sends no event); upload failures are reported through events and counted in the result.
Result<uint64_t> send_keepers(CullState& state, shell::AppHandle& handle, const std::string& server,
                              const std::string& key, std::span<const uint64_t> ids);

// The command body of the dispatcher's table.
Result<shell::Json> cull_send_keepers_command(const Args& args, App& app);

}  // namespace pictrail::app
