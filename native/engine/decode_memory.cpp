/*
 * Shares out a fixed number of bytes as move-only leases, in the order they were asked for. A
 * request draws a ticket and sleeps until its turn has come and its bytes fit; a lease that ends
 * gives them back and wakes the sleepers. One mutex guards the counters and the listener list, but
 * listeners are called outside it.
 */
#include "engine/decode_memory.h"

#include <string>
#include <utility>

namespace pictrail::engine {

namespace {

// Rounds up, so one byte reads as "1 MiB".
std::string mib(uint64_t bytes) { return std::to_string((bytes + (1 << 20) - 1) >> 20) + " MiB"; }

}  // namespace

DecodeMemory::DecodeMemory(uint64_t budget) : budget_(budget) {}

DecodeMemory& DecodeMemory::process() {
  // Never destroyed (nor the analysis budget): decodes on detached threads may still hold leases while the
  // process ends.
  static auto* memory = new DecodeMemory(k_decode_memory_budget);
  return *memory;
}

DecodeMemory& DecodeMemory::analysis() {
  static auto* memory = new DecodeMemory(k_analysis_memory_budget);
  return *memory;
}

DecodeMemory::Lease::Lease(Lease&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)), bytes_(std::exchange(other.bytes_, 0)) {}

DecodeMemory::Lease& DecodeMemory::Lease::operator=(Lease&& other) noexcept {
  // Without this check, self-assignment would release the share yet keep the lease, and release it
  // again later.
  if (this != &other) {
    if (owner_) owner_->release(bytes_);
    owner_ = std::exchange(other.owner_, nullptr);
    bytes_ = std::exchange(other.bytes_, 0);
  }
  return *this;
}

// A moved-from lease has no owner and returns nothing. The owner must outlive its leases.
DecodeMemory::Lease::~Lease() {
  if (owner_) owner_->release(bytes_);
}

Result<DecodeMemory::Lease> DecodeMemory::reserve(uint64_t bytes) {
  // Refused before drawing a ticket: such a request could never be served and would block all
  // behind it.
  if (bytes > budget_) {
    return Error("needs " + mib(bytes) + " to decode, more than the " + mib(budget_) + " that decodes may hold");
  }
  std::vector<std::shared_ptr<std::function<void(uint64_t)>>> listeners;
  uint64_t now_held;
  {
    std::unique_lock lock(mutex_);
    const uint64_t ticket = next_ticket_++;
    freed_.wait(lock, [&] { return serving_ticket_ == ticket && held_ + bytes <= budget_; });
    held_ += bytes;
    ++serving_ticket_;
    now_held = held_;
    for (auto it = listeners_.begin(); it != listeners_.end();) {
      // The strong reference keeps the function alive for the call after unlocking; expired
      // entries are dropped.
      if (auto listener = it->lock()) {
        listeners.push_back(std::move(listener));
        ++it;
      } else {
        it = listeners_.erase(it);
      }
    }
  }
  freed_.notify_all();  // the next in line may fit beside this one
  for (const auto& listener : listeners) (*listener)(now_held);
  return Lease(this, bytes);
}

uint64_t DecodeMemory::held() const {
  std::lock_guard lock(mutex_);
  return held_;
}

size_t DecodeMemory::waiting() const {
  std::lock_guard lock(mutex_);
  return static_cast<size_t>(next_ticket_ - serving_ticket_);
}

// The list keeps a weak reference, so dropping the handle ends the calls.
std::shared_ptr<void> DecodeMemory::on_growth(std::function<void(uint64_t held)> give_way) {
  auto listener = std::make_shared<std::function<void(uint64_t)>>(std::move(give_way));
  std::lock_guard lock(mutex_);
  listeners_.push_back(listener);
  return listener;
}

void DecodeMemory::release(uint64_t bytes) {
  {
    std::lock_guard lock(mutex_);
    held_ -= bytes;
  }
  // Wakes all, since a single wake-up could reach a sleeper whose turn it is not.
  freed_.notify_all();
}

}  // namespace pictrail::engine
