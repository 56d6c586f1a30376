// LoopbackServer: the small HTTP/1.1 server behind the sign-in's callback listener, on 127.0.0.1 with a
// port that the system chooses.
//
// One thread serves every connection at once with poll(), so a slow or idle connection costs a little
// memory and never holds up another one. A request must arrive whole, its headers within
// `max_header_bytes` and a body of at most `max_body_bytes`, within `request_time` of its connection;
// otherwise the connection is closed (a body that is too large first gets "413 Payload Too Large"). When
// `max_connections` are open, the one that has waited longest for its request to arrive makes room for a
// new one. Complete requests are queued for next() in the order they arrived; each gets one answer, which
// is written as soon as it is given and closes its connection.
//
// Not cpp-httplib's server: it gives each connection one worker of a fixed pool of about eight, and its read
// time limit applies to each read rather than to the whole request, so a few connections that send a byte
// every few seconds hold every worker and the browser's callback is never read.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/result.h"

namespace pictrail::app {

struct LoopbackLimits {
  std::chrono::milliseconds request_time{10000};
  size_t max_header_bytes = 16 * 1024;
  size_t max_body_bytes = 64 * 1024;
  size_t max_connections = 64;
};

class LoopbackServer {
 public:
  struct Request {
    std::string method;
    std::string target;  // path and query exactly as sent
    uint64_t connection = 0;
  };

  // Opens the listening socket and starts serving; fails with the system's error text.
  static Result<std::unique_ptr<LoopbackServer>> open(const LoopbackLimits& limits = {});
  // Stops accepting at once (later connections are refused), writes the answers already given for at most
  // a second, and closes every connection.
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  int port() const;

  // The next complete request, waiting at most `timeout`; empty when none came.
  std::optional<Request> next(std::chrono::milliseconds timeout);

  // Answers a request taken with next() with a status, a content type and a body; the server adds Date,
  // Content-Length and "Connection: close". A second answer, or one for a connection that has gone, is
  // ignored.
  void answer(const Request& request, int status, const std::string& content_type, const std::string& body);

 private:
  struct State;
  explicit LoopbackServer(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace pictrail::app
