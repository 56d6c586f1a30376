/*
 * Runs one background thread that owns the connections and moves each through reading, waiting and
 * writing, with poll() deciding when a socket is touched. A finished request goes from read_from()
 * into a queue that next() empties. The answer travels back through a second queue, which
 * take_answers() matches to its connection by id. Callers and the serving thread share just those
 * two queues and the closing flag, under one mutex, and an eventfd interrupts poll() when
 * something was added. Requests that parse_head() refuses are answered by the serving thread
 * itself and never reach next().
 */
#include "app/link/loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <list>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "base/text_util.h"
#include "base/thread_name.h"

namespace pictrail::app {

namespace {

using Clock = std::chrono::steady_clock;

// How long the answers already given may take to be written once the server is closing.
constexpr std::chrono::seconds k_closing_flush{1};

std::string os_error_text(int code) {
  return std::system_category().message(code) + " (os error " + std::to_string(code) + ")";
}

// A status outside this list gets an empty phrase, so a caller answering 404 sends "HTTP/1.1 404 "
// with nothing after the space, which HTTP/1.1 allows.
const char* reason_phrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 413:
      return "Payload Too Large";
    case 431:
      return "Request Header Fields Too Large";
    default:
      return "";
  }
}

// The Date header's form, in English whatever the process's locale.
std::string http_date() {
  // Indexed directly by tm_wday, where 0 is Sunday, and by tm_mon, where 0 is January, so the
  // order of both tables matters.
  static constexpr const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  gmtime_r(&now, &t);
  // The text is 29 characters for a four-digit year, so it fits with its terminator.
  char text[40];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[t.tm_wday], t.tm_mday, months[t.tm_mon],
                t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
  return text;
}

std::string response_bytes(int status, const std::string& content_type, const std::string& body) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reason_phrase(status) + "\r\n";
  out += "Content-Type: " + content_type + "\r\n";
  out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  out += "Date: " + http_date() + "\r\n";
  out += "Connection: close\r\n\r\n";
  out += body;
  return out;
}

// The body repeats the phrase and a newline, so a 413 carries the 18 bytes "Payload Too Large\n".
std::string plain_answer(int status) {
  return response_bytes(status, "text/plain; charset=utf-8", std::string(reason_phrase(status)) + "\n");
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The request line and headers (without the blank line that ends them), read as far as the server needs:
// the method, the target and the length of the body. `status` is non-zero when the request cannot be served.
struct Head {
  std::string method;
  std::string target;
  uint64_t body_length = 0;
  int status = 0;
};

// Expects the text without its closing blank line, so the last header has no "\r\n" after it.
// Stops at the first fault with 400. The size check comes last, so a 413 means the head itself was
// well formed.
Head parse_head(std::string_view text, size_t max_body) {
  Head head;
  size_t line_end = text.find("\r\n");
  std::string_view line = text.substr(0, line_end);
  const size_t first = line.find(' ');
  // With no first space this stays npos, so the test of `second` below covers both missing spaces.
  // For "GET /a HTTP/1.1" the spaces are at 3 and 6, giving the method "GET" and the two-character
  // target "/a".
  const size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
  if (second == std::string_view::npos || first == 0 || second == first + 1 ||
      line.substr(second + 1).rfind("HTTP/1.", 0) != 0) {
    head.status = 400;
    return head;
  }
  head.method = line.substr(0, first);
  head.target = line.substr(first + 1, second - first - 1);
  std::optional<uint64_t> length;
  // line_end is the end of the line just handled; npos means that line was the last. It is moved
  // on before any `continue`, so a skipped line cannot stall the loop.
  while (line_end != std::string_view::npos) {
    const size_t start = line_end + 2;
    line_end = text.find("\r\n", start);
    line = text.substr(start, line_end == std::string_view::npos ? std::string_view::npos : line_end - start);
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view name = line.substr(0, colon);
    const std::string_view value = trim(line.substr(colon + 1));
    if (equals_ignoring_case(name, "Transfer-Encoding")) {
      head.status = 400;  // a browser's callback has no body; a chunked one is not read
      return head;
    }
    if (!equals_ignoring_case(name, "Content-Length")) continue;
    uint64_t n = 0;
    // Nineteen digits are at most 9999999999999999999, which fits in 64 bits, so the sum below
    // cannot overflow. Signs, inner spaces and lists such as "5, 5" fail the digit test.
    if (value.empty() || value.size() > 19 || value.find_first_not_of("0123456789") != std::string_view::npos) {
      head.status = 400;
      return head;
    }
    for (char c : value) n = n * 10 + static_cast<uint64_t>(c - '0');
    // A repeated length is accepted when it says the same number; two different ones leave the end
    // of the body undecided.
    if (length && *length != n) {
      head.status = 400;
      return head;
    }
    length = n;
  }
  head.body_length = length.value_or(0);
  if (head.body_length > max_body) head.status = 413;
  return head;
}

}  // namespace

// Lives on the heap at a fixed address, because the serving thread keeps a plain pointer to it
// while the owning unique_ptr is moved.
struct LoopbackServer::State {
  struct Connection {
    // A refused request skips from reading straight to writing. A waiting connection is not polled
    // and has no deadline, since the time until its answer is up to the caller.
    enum class Phase { reading, waiting, writing };
    // Answers are matched by this number and not by fd, because the system reuses a descriptor
    // once it is closed and a late answer could then reach a stranger.
    uint64_t id = 0;
    int fd = -1;
    Phase phase = Phase::reading;
    Clock::time_point deadline;  // of reading the request, then of writing the answer
    std::string in;              // the head as far as it has come
    bool head_done = false;
    uint64_t body_left = 0;
    std::string out;
    size_t written = 0;
  };

  LoopbackLimits limits;
  int listen_fd = -1;
  int wake_fd = -1;
  int port = 0;
  std::thread thread;

  std::mutex mutex;  // guards requests, answers and closing
  std::condition_variable arrived;
  std::deque<Request> requests;                           // complete, not yet taken by next()
  std::vector<std::pair<uint64_t, std::string>> answers;  // given, not yet handed to their connection
  bool closing = false;

  // The serving thread's own.
  std::list<Connection> connections;
  uint64_t next_id = 1;

  // Runs after the thread has been joined, or when open() fails before starting it. Descriptors
  // still at -1 were never opened or are already closed.
  ~State() {
    for (const Connection& c : connections) ::close(c.fd);
    if (listen_fd >= 0) ::close(listen_fd);
    if (wake_fd >= 0) ::close(wake_fd);
  }

  void wake() {
    // An eventfd takes exactly eight bytes and adds them to its counter, so several wakes before
    // the next poll() merge into one. The write can be refused for a full counter, but then the
    // descriptor is readable anyway.
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wake_fd, &one, sizeof one);
  }

  // Only queues the bytes; write_to() sends them. The deadline starts afresh, so writing gets its
  // own request_time whatever reading used up.
  void answer_with(Connection& c, std::string bytes) {
    c.phase = Connection::Phase::writing;
    c.out = std::move(bytes);
    c.written = 0;
    c.deadline = Clock::now() + limits.request_time;
  }

  // Reads what has arrived. False when the connection is to be closed.
  bool read_from(Connection& c) {
    char buffer[16384];
    for (;;) {
      const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
      if (n == 0) return false;  // closed before its request was whole
      if (n < 0) {
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK;
      }
      size_t body_bytes = static_cast<size_t>(n);
      if (!c.head_done) {
        // The blank line may be split between two reads, with up to three of its four bytes
        // already here. With 100 bytes held, the search starts at 97 and does not rescan the rest.
        const size_t searched_from = c.in.size() >= 3 ? c.in.size() - 3 : 0;
        c.in.append(buffer, static_cast<size_t>(n));
        const size_t end = c.in.find("\r\n\r\n", searched_from);
        if (end == std::string::npos) {
          if (c.in.size() > limits.max_header_bytes) answer_with(c, plain_answer(431));
          // Returns true although the request was refused: the connection must stay open for the
          // 431, which serve() starts writing in the same round.
          if (c.phase != Connection::Phase::reading) return true;
          continue;
        }
        // One read can bring the end of the head together with the bytes that exceed the limit, so
        // the check above is not enough. With 16000 bytes held, the next read may put the end at
        // 20000.
        if (end > limits.max_header_bytes) {
          answer_with(c, plain_answer(431));
          return true;
        }
        const Head head = parse_head(std::string_view(c.in).substr(0, end), limits.max_body_bytes);
        if (head.status != 0) {
          answer_with(c, plain_answer(head.status));
          return true;
        }
        c.head_done = true;
        c.body_left = head.body_length;
        // Whatever follows the blank line is the start of the body: with 120 bytes held and the
        // end at 100, that is 16 bytes. This must be computed before `in` is overwritten.
        body_bytes = c.in.size() - (end + 4);
        // Neither part contains a space, as parse_head() cut them at spaces, so the split at the
        // first space below restores both exactly.
        c.in = head.method + ' ' + head.target;  // kept until the body is read
      }
      // The minimum keeps the unsigned count from wrapping when the client sends more than it
      // declared; the surplus is dropped.
      c.body_left -= std::min<uint64_t>(c.body_left, body_bytes);  // the body is not looked at
      if (c.body_left == 0) {
        const size_t space = c.in.find(' ');
        Request request{c.in.substr(0, space), c.in.substr(space + 1), c.id};
        c.in.clear();
        c.phase = Connection::Phase::waiting;
        {
          std::lock_guard lock(mutex);
          requests.push_back(std::move(request));
        }
        arrived.notify_all();
        return true;
      }
    }
  }

  // Writes what the socket takes. False when the connection is to be closed (done, or gone).
  bool write_to(Connection& c) {
    while (c.written < c.out.size()) {
      // Without MSG_NOSIGNAL, writing to a client that has gone would raise SIGPIPE, which by
      // default ends the process.
      const ssize_t n = ::send(c.fd, c.out.data() + c.written, c.out.size() - c.written, MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK;
      }
      c.written += static_cast<size_t>(n);
    }
    ::shutdown(c.fd, SHUT_WR);
    return false;
  }

  void accept_all() {
    for (;;) {
      // Sockets must be non-blocking, since read_from() and write_to() loop until the system
      // reports EAGAIN and a blocking call would hold up the other connections.
      const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return;  // EAGAIN, or out of descriptors: the next round tries again
      }
      if (connections.size() >= limits.max_connections) {
        // Room for the newcomer: the connection that has waited longest for its request goes.
        auto oldest = connections.end();
        // Reading deadlines are all set at accept time with the same request_time, so the earliest
        // deadline belongs to the oldest connection. Waiting and writing ones are never
        // sacrificed; if there are no others, the newcomer is closed instead.
        for (auto it = connections.begin(); it != connections.end(); ++it) {
          if (it->phase == Connection::Phase::reading &&
              (oldest == connections.end() || it->deadline < oldest->deadline))
            oldest = it;
        }
        if (oldest == connections.end()) {
          ::close(fd);
          continue;
        }
        ::close(oldest->fd);
        connections.erase(oldest);
      }
      Connection c;
      c.id = next_id++;
      c.fd = fd;
      c.deadline = Clock::now() + limits.request_time;
      connections.push_back(std::move(c));
    }
  }

  // Hands the answers given meanwhile to their connections.
  void take_answers() {
    std::vector<std::pair<uint64_t, std::string>> given;
    {
      std::lock_guard lock(mutex);
      // Swapping keeps the lock short: sockets are written without it, so next() and answer() are
      // not held up.
      given.swap(answers);
    }
    for (auto& [id, bytes] : given) {
      auto it = std::find_if(connections.begin(), connections.end(), [id](const Connection& c) { return c.id == id; });
      // The first answer moves the connection out of waiting, which is how a second one is
      // dropped.
      if (it != connections.end() && it->phase == Connection::Phase::waiting) {
        answer_with(*it, std::move(bytes));
        // Tried at once, since a short answer usually fits in the socket's buffer and needs no
        // round of poll().
        if (!write_to(*it)) {
          ::close(it->fd);
          connections.erase(it);
        }
      }
    }
  }

  void serve() {
    set_current_thread_name("sign-in-listen");
    std::optional<Clock::time_point> flush_until;
    std::vector<pollfd> fds;
    for (;;) {
      bool closing_now;
      {
        std::lock_guard lock(mutex);
        // Read before take_answers(): an answer given before closing was set is then sure to be
        // picked up below. In the other order it could slip in between, and its connection would
        // be closed unanswered.
        closing_now = closing;
      }
      take_answers();
      if (closing_now && !flush_until) {
        // Later connections are refused; only answers already given are still written.
        flush_until = Clock::now() + k_closing_flush;
        ::close(listen_fd);
        // Marks the socket as closed, so that it is neither polled nor closed again by the
        // destructor.
        listen_fd = -1;
        connections.remove_if([](const Connection& c) {
          if (c.phase == Connection::Phase::writing) return false;
          ::close(c.fd);
          return true;
        });
      }
      const auto now = Clock::now();
      if (flush_until && (connections.empty() || now >= *flush_until)) return;

      // Connections past their deadline go; the nearest deadline bounds the wait.
      Clock::time_point wake_at = flush_until.value_or(now + std::chrono::seconds(1));
      connections.remove_if([&](const Connection& c) {
        if (c.phase == Connection::Phase::waiting) return false;
        if (c.deadline <= now) {
          ::close(c.fd);
          return true;
        }
        wake_at = std::min(wake_at, c.deadline);
        return false;
      });

      fds.clear();
      fds.push_back({wake_fd, POLLIN, 0});
      if (listen_fd >= 0) fds.push_back({listen_fd, POLLIN, 0});
      const size_t first_connection = fds.size();
      // polled[i] belongs to fds[first_connection + i]. List iterators stay valid when other
      // elements are erased, so connections can be removed while this is walked.
      std::vector<std::list<Connection>::iterator> polled;
      for (auto it = connections.begin(); it != connections.end(); ++it) {
        if (it->phase == Connection::Phase::waiting) continue;
        fds.push_back({it->fd, static_cast<short>(it->phase == Connection::Phase::reading ? POLLIN : POLLOUT), 0});
        polled.push_back(it);
      }
      // Rounded up: with 0.4 ms left, rounding down would give a wait of 0 and spin until the
      // deadline passed.
      const auto wait_ms = std::chrono::ceil<std::chrono::milliseconds>(wake_at - now).count();
      if (::poll(fds.data(), fds.size(), static_cast<int>(std::max<int64_t>(0, wait_ms))) < 0 && errno != EINTR) {
        return;
      }
      if (fds[0].revents) {
        uint64_t count;
        // Resets the counter, or poll() would return at once from then on. The queues are looked
        // at after this, in the next round, so a wake arriving in between is not lost.
        [[maybe_unused]] ssize_t n = ::read(wake_fd, &count, sizeof count);
      }
      for (size_t i = 0; i < polled.size(); ++i) {
        const short revents = fds[first_connection + i].revents;
        if (!revents) continue;
        Connection& c = *polled[i];
        bool keep = true;
        if (c.phase == Connection::Phase::reading) keep = read_from(c);
        if (keep && c.phase == Connection::Phase::writing) keep = write_to(c);
        if (!keep) {
          ::close(c.fd);
          connections.erase(polled[i]);
        }
      }
      // Comes last because accept_all() may erase a connection that `polled` still refers to.
      // Index 1 is the listening socket only while it is open.
      if (listen_fd >= 0 && fds[1].revents) accept_all();
    }
  }
};

LoopbackServer::LoopbackServer(std::unique_ptr<State> state) : state_(std::move(state)) {}

// On an early return the State destructor closes what was opened so far. The thread starts last,
// when the port and descriptors are set, so it sees them without a lock.
Result<std::unique_ptr<LoopbackServer>> LoopbackServer::open(const LoopbackLimits& limits) {
  auto state = std::make_unique<State>();
  state->limits = limits;
  state->wake_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (state->wake_fd < 0) return Error(os_error_text(errno));
  state->listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (state->listen_fd < 0) return Error(os_error_text(errno));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 asks the system for a free one; getsockname() then writes the chosen port back into
  // `address`.
  address.sin_port = 0;
  socklen_t size = sizeof address;
  if (::bind(state->listen_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(state->listen_fd, 64) != 0 ||
      ::getsockname(state->listen_fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    return Error(os_error_text(errno));
  }
  state->port = ntohs(address.sin_port);
  State* s = state.get();
  // A thread that cannot be started is a fatal stop: std::thread throws and nothing catches it.
  s->thread = std::thread([s] { s->serve(); });
  return std::unique_ptr<LoopbackServer>(new LoopbackServer(std::move(state)));
}

// The thread must be joined before state_ is released, as it uses it to the end. No other thread
// may still be inside next() or answer() by then.
LoopbackServer::~LoopbackServer() {
  {
    std::lock_guard lock(state_->mutex);
    state_->closing = true;
  }
  state_->wake();
  state_->thread.join();
}

int LoopbackServer::port() const { return state_->port; }

std::optional<LoopbackServer::Request> LoopbackServer::next(std::chrono::milliseconds timeout) {
  std::unique_lock lock(state_->mutex);
  // The condition is tested before waiting, so a timeout of 0 takes a queued request or returns
  // empty at once, and a spurious wake-up does not end the wait early.
  if (!state_->arrived.wait_for(lock, timeout, [&] { return !state_->requests.empty(); })) return std::nullopt;
  Request request = std::move(state_->requests.front());
  state_->requests.pop_front();
  return request;
}

void LoopbackServer::answer(const Request& request, int status, const std::string& content_type,
                            const std::string& body) {
  {
    std::lock_guard lock(state_->mutex);
    state_->answers.emplace_back(request.connection, response_bytes(status, content_type, body));
  }
  state_->wake();
}

}  // namespace pictrail::app
