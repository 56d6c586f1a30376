/*
 * Drives a real server over loopback TCP with a plain blocking socket client, so that partial,
 * slow and malformed requests can be sent exactly as wanted. The test thread plays both sides in
 * turn: it sends through RawClient, takes and answers the request with echo_next(), then reads
 * until the server closes. Reading to the end works as a check because the server ends each
 * connection after one answer. Each test opens its own server on its own port, so they do not
 * disturb one another.
 */
#include "app/link/loopback_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

namespace pictrail::app {
namespace {

using namespace std::chrono_literals;

// A connection of our own to the server, written and read byte by byte as a client would.
class RawClient {
 public:
  // A failed connect is only recorded, not reported, so a test can also check that the server
  // refuses connections.
  explicit RawClient(int port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~RawClient() { ::close(fd_); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return connected_; }
  // True when the system took all the bytes, which does not mean that the server has read them.
  bool send(const std::string& bytes) {
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  // Everything the server sends until it closes the connection (or resets it).
  std::string read_to_end() {
    std::string out;
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      // A reset ends the text like an orderly close, so the caller sees what came before it.
      if (n <= 0) return out;
      out.append(buffer, static_cast<size_t>(n));
    }
  }

 private:
  int fd_;
  bool connected_ = false;
};

std::unique_ptr<LoopbackServer> open_server(const LoopbackLimits& limits = {}) {
  auto server = LoopbackServer::open(limits);
  EXPECT_TRUE(server.ok()) << server.error();
  return std::move(*server);
}

// Answers the next request with its own target, as a page.
std::string echo_next(LoopbackServer& server) {
  // The minute is only an upper bound for a slow machine; next() returns as soon as the request is
  // complete.
  auto request = server.next(60s);
  // No target looks like this, so the caller's comparison fails with a readable text.
  if (!request) return "no request";
  server.answer(*request, 200, "text/plain", request->method + " " + request->target);
  return request->target;
}

TEST(LoopbackServer, AnswersARequestWithItsPageAndClosesTheConnection) {
  auto server = open_server();
  RawClient client(server->port());
  ASSERT_TRUE(client.connected());
  ASSERT_TRUE(client.send("GET /callback?state=S&code=c HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  EXPECT_EQ(echo_next(*server), "/callback?state=S&code=c");
  const std::string answer = client.read_to_end();
  // rfind() from position 0 tests for a prefix. The length 28 is "GET", a space and the 24
  // characters of the target.
  EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 28\r\nDate: ", 0), 0u)
      << answer;
  // The date itself changes from run to run, so the check resumes at its fixed ending.
  EXPECT_NE(answer.find(" GMT\r\nConnection: close\r\n\r\nGET /callback?state=S&code=c"), std::string::npos);
}

// With room for 64, all 41 connections stay open together. With room for eight, later arrivals
// push out the oldest unfinished ones, and the browser still has to get in.
TEST(LoopbackServer, SlowAndIdleConnectionsDoNotHoldUpOthers) {
  struct Case {
    const char* what;
    size_t max_connections;
  } cases[] = {{"forty slow connections, room for all", 64}, {"forty slow connections, room for eight", 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LoopbackLimits limits;
    limits.max_connections = c.max_connections;
    auto server = open_server(limits);
    std::vector<std::unique_ptr<RawClient>> slow;
    for (int i = 0; i < 40; ++i) {
      slow.push_back(std::make_unique<RawClient>(server->port()));
      // Even ones send nothing and stay idle; odd ones send a request line but no blank line, so
      // neither kind is ever complete.
      ASSERT_TRUE(slow.back()->send(i % 2 ? "GET /callback HTTP/1.1\r\n" : ""));
    }
    // Half of them keep sending a header a byte at a time, never ending it, until the browser is answered.
    std::atomic<bool> answered{false};
    std::thread trickle([&] {
      while (!answered) {
        // The result is ignored, as the server may already have closed this connection to make
        // room. One byte per 200 ms stays far below the header limit.
        for (size_t i = 1; i < slow.size(); i += 2) slow[i]->send("x");
        std::this_thread::sleep_for(200ms);
      }
    });
    RawClient browser(server->port());
    ASSERT_TRUE(browser.send("GET /callback?code=c HTTP/1.1\r\nHost: x\r\n\r\n"));
    EXPECT_EQ(echo_next(*server), "/callback?code=c");
    EXPECT_NE(browser.read_to_end().find("GET /callback?code=c"), std::string::npos);
    // Must be set before join(), since the thread loops until it sees it.
    answered = true;
    trickle.join();
  }
}

TEST(LoopbackServer, ARequestThatDoesNotArriveInTimeIsClosedUnanswered) {
  LoopbackLimits limits;
  limits.request_time = 100ms;
  auto server = open_server(limits);
  RawClient trickle(server->port());
  ASSERT_TRUE(trickle.send("GET /callback?state=S HTTP/1.1\r\nHost: x\r\n"));  // the blank line never comes
  // Blocks until the server gives up after about 100 ms. An empty result shows that it closed
  // without sending even an error answer.
  EXPECT_EQ(trickle.read_to_end(), "");
  // A zero timeout only looks into the queue, which shows that the unfinished request was not
  // handed out.
  EXPECT_FALSE(server->next(0ms).has_value());
}

// Uses the default limits, 16384 bytes of headers and 65536 of body. The long header comes once
// with its blank line and once without, since the server must refuse it even if the end never
// arrives.
TEST(LoopbackServer, OversizedRequestsAreRefusedUnread) {
  struct Case {
    std::string request;
    std::string status_line;
  } cases[] = {
      {"POST /callback HTTP/1.1\r\nContent-Length: 400000000\r\n\r\n", "HTTP/1.1 413 Payload Too Large\r\n"},
      {"GET /callback HTTP/1.1\r\nX-Filler: " + std::string(20000, 'a') + "\r\n\r\n",
       "HTTP/1.1 431 Request Header Fields Too Large\r\n"},
      {"GET /callback HTTP/1.1\r\nX-Filler: " + std::string(20000, 'a'),
       "HTTP/1.1 431 Request Header Fields Too Large\r\n"},
      {"POST /callback HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n"},
      {"POST /callback HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n"},
      {"NONSENSE\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n"},
  };
  auto server = open_server();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status_line);
    RawClient client(server->port());
    ASSERT_TRUE(client.send(c.request));
    EXPECT_EQ(client.read_to_end().rfind(c.status_line, 0), 0u);
  }
  // The refused requests were answered by the server itself, so none may be left for next().
  EXPECT_FALSE(server->next(0ms).has_value());

  // A body within the bound is read past, and the request is served.
  RawClient client(server->port());
  // 60000 bytes are below the limit but more than one 16384-byte read, so the body has to be
  // counted down over several reads.
  ASSERT_TRUE(client.send("POST /callback?code=b HTTP/1.1\r\nContent-Length: 60000\r\n\r\n" + std::string(60000, 'b')));
  EXPECT_EQ(echo_next(*server), "/callback?code=b");
  EXPECT_NE(client.read_to_end().find("POST /callback?code=b"), std::string::npos);
}

TEST(LoopbackServer, AnAnswerGivenJustBeforeClosingIsStillWritten) {
  auto server = open_server();
  // Copied now, because the server no longer exists when the port is tried again at the end.
  const int port = server->port();
  RawClient client(port);
  ASSERT_TRUE(client.send("GET /last HTTP/1.1\r\n\r\n"));
  EXPECT_EQ(echo_next(*server), "/last");
  // The destructor returns after the serving thread has ended, so from here on the answer is
  // either sent or lost. Bytes already sent stay readable for the client.
  server.reset();
  EXPECT_NE(client.read_to_end().find("GET /last"), std::string::npos);
  EXPECT_FALSE(RawClient(port).connected());
}

}  // namespace
}  // namespace pictrail::app
