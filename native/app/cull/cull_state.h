// CullState: the culling commands' managed state: one lock around the open folder, if any. The lock is held
// only to swap the session or copy shared references out of it, never across a read, a render or a wait.
#pragma once

#include <memory>
#include <mutex>

namespace pictrail::app {

struct CullSession;

struct CullState {
  std::mutex mutex;                      // guards session
  std::shared_ptr<CullSession> session;  // no folder open when empty
};

}  // namespace pictrail::app
