/*
 * Runs the analysis over the open folder's photos and turns the engine's verdicts into the records
 * the page receives. cull_run copies what it needs from the shared state under the lock, runs the
 * pass without holding it, and uses the same lock for short checks whether the folder has been
 * replaced. PassProgress counts finished photos across threads and reports each one.
 * cull_run_command wraps the result as JSON for the dispatcher.
 */
#include "app/cull/cull_run.h"

#include <mutex>
#include <utility>

#include "app/cull/cull_session.h"
#include "app/cull/json_number.h"
#include "engine/analysis_pass.h"

namespace pictrail::app {

using shell::Json;

namespace {

void send_cull_progress(shell::AppHandle& handle, uint64_t done, uint64_t total) {
  handle.emit("cull-progress", Json::array({done, total}));
}

}  // namespace

void PassProgress::photo_finished() {
  // fetch_add returns the value before the addition, so the photo that finds 4 reports 5. Being
  // atomic, it gives no two threads the same number.
  const uint64_t now = done.fetch_add(1) + 1;
  send_cull_progress(handle, now, total);
}

std::optional<std::string_view> flag_name(engine::Flag flag) {
  switch (flag) {
    case engine::Flag::soft:
      return "soft";
    case engine::Flag::eyes_closed:
      return "eyes_closed";
    case engine::Flag::exposure:
      return "exposure";
    case engine::Flag::duplicate:
      return "duplicate";
    case engine::Flag::none:
      return std::nullopt;
  }
  // Reached only by a value outside the listed enumerators. With no default case in the switch, a
  // compiler can warn when a new flag is not handled.
  return std::nullopt;
}

// The id is the verdict's position, so the verdicts must be in the order of the session's photos;
// filtering or sorting them first would attach results to the wrong photos.
std::vector<CullResult> cull_results_from_verdicts(std::span<const engine::Verdict> verdicts) {
  std::vector<CullResult> results;
  results.reserve(verdicts.size());
  for (size_t i = 0; i < verdicts.size(); ++i) {
    const engine::Verdict& verdict = verdicts[i];
    results.push_back(CullResult{std::to_string(i), flag_name(verdict.flag),
                                 verdict.duplicate_group ? verdict.duplicate_group : verdict.burst, verdict.sharpness});
  }
  return results;
}

Json serialize_cull_result(const CullResult& result) {
  return Json{
      {"id", result.id},
      {"flag", result.flag ? Json(std::string(*result.flag)) : Json(nullptr)},
      {"group", result.group ? Json(*result.group) : Json(nullptr)},
      {"quality", float64_json(result.quality)},
  };
}

Result<std::vector<CullResult>> cull_run(CullState& state, shell::AppHandle& handle) {
  engine::PhotoList photos;
  std::optional<engine::PreviewCache> cache;
  {
    // Held only while the two handles are copied. The pass works on these copies, so opening
    // another folder does not have to wait for it.
    std::lock_guard lock(state.mutex);
    if (!state.session) return Error("no folder open");
    photos = state.session->photos;
    cache = state.session->cache;
  }

  const size_t n = photos->size();
  PassProgress progress{handle, {}, n};
  send_cull_progress(handle, 0, n);

  // A folder opened meanwhile ends the pass: the page has no use for its suggestions, and its renders would
  // only hold up the new folder's.
  const auto replaced = [&state, &photos] {
    // Takes state.mutex itself, so it must not be called with that lock held; the scope above ends
    // before the pass starts for this reason.
    std::lock_guard lock(state.mutex);
    return !state.session || state.session->photos != photos;
  };
  const std::vector<engine::Verdict> verdicts = engine::run_analysis_pass(
      *photos, *cache, [&progress](size_t) { progress.photo_finished(); }, replaced);
  // Asked again after the pass, because a pass that was cut short still returns here and its
  // verdicts would not cover every photo. It also catches a folder opened just as the last photo
  // finished.
  if (replaced()) return Error("another folder was opened");
  std::vector<CullResult> results = cull_results_from_verdicts(verdicts);
  send_cull_progress(handle, n, n);
  return results;
}

Result<Json> cull_run_command(const Args&, App& app) {
  auto results = cull_run(app.cull_state, app.handle);
  if (!results.ok()) return Error(results.error());
  Json out = Json::array();
  for (const CullResult& result : *results) out.push_back(serialize_cull_result(result));
  return out;
}

}  // namespace pictrail::app
