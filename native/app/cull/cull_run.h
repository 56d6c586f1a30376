// cull_run: the suggestion pass over the open folder. The engine's pass (engine/analysis_pass.h) analyses
// every photo's display preview on the process-wide data-parallel pool, groups near-duplicates and bursts
// and judges each photo; here each verdict becomes a flag, a group number and a quality value, keyed by the
// photo's id.
//
// Progress goes to the page as "cull-progress" [done, total]: [0, n] first, then one event for each done
// value 1..n as photos finish (from the pool's threads, so possibly out of order), then [n, n] at the end:
// n + 2 events in all.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "app/args.h"
#include "app/cull/cull_state.h"
#include "base/result.h"
#include "engine/verdict.h"
#include "shell/shell.h"

namespace pictrail::app {

// The counter and the page of one pass: every finished photo takes the next done value and sends it.
struct PassProgress {
  shell::AppHandle& handle;
  std::atomic<uint64_t> done{0};
  uint64_t total = 0;
  void photo_finished();
};

struct CullResult {
  std::string id;                        // the photo's index in decimal
  std::optional<std::string_view> flag;  // flag_name of the verdict's flag
  std::optional<uint64_t> group;         // the duplicate group, else the burst
  double quality = 0.0;                  // the sharpness the verdict used
};

// "soft", "eyes_closed", "exposure", "duplicate"; none for no flag.
std::optional<std::string_view> flag_name(engine::Flag flag);

std::vector<CullResult> cull_results_from_verdicts(std::span<const engine::Verdict> verdicts);

// {id, flag, group, quality}, in that order; a quality that is not finite is null.
shell::Json serialize_cull_result(const CullResult& result);

// The whole pass over the open folder. Fails with "no folder open" (and sends nothing) without one, and with
// "another folder was opened" (without its last progress event) when one is opened before it ends: its
// photos not yet begun are left.
Result<std::vector<CullResult>> cull_run(CullState& state, shell::AppHandle& handle);

// The command body of the dispatcher's table.
Result<shell::Json> cull_run_command(const Args& args, App& app);

}  // namespace pictrail::app
