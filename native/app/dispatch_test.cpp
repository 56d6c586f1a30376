/*
 * Runs dispatch_with over a small table of test commands and checks the recorded replies, the
 * thread each body ran on and the names left unhandled. Two global atomics carry what a body saw
 * back to the test, since a body may run on another thread. The last test checks the real table
 * through command_runs alone, so no real command is run.
 */
#include "app/dispatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "shell/fake_shell.h"

namespace pictrail::app {
namespace {

using shell::Json;

// Counts the bodies that got past reading their arguments. It is never reset, so tests compare it
// with an earlier value.
std::atomic<int> g_runs{0};
std::atomic<std::thread::id> g_thread;

// The index picks the outcome: 13 gives an error, 0 gives null and other values are echoed. An
// unreadable index returns before the counter and the thread are touched.
Result<Json> echo_index(const Args& args, App&) {
  auto index = args.index("index");
  if (!index.ok()) return Error(index.error());
  ++g_runs;
  g_thread = std::this_thread::get_id();
  if (*index == 13) return Error("unlucky");
  if (*index == 0) return Json(nullptr);
  return Json(*index);
}

// Writes its own answer's text, taken as it stands.
Result<std::string> written(const Args& args, App&) {
  auto index = args.index("index");
  if (!index.ok()) return Error(index.error());
  ++g_runs;
  if (*index == 13) return Error("unlucky");
  // The trailing zero of 1.50 shows whether the text is passed on unchanged, since parsing and
  // writing it again as a number would normally give 1.5.
  return "[" + std::to_string(*index) + ", 1.50]";
}

// Has static storage because tasks keep pointers to its entries. The last entry has neither kind
// of body.
const Command k_table[] = {
    {"now", Runs::main_thread, &echo_index},
    {"later", Runs::task, &echo_index},
    {"written", Runs::task, nullptr, &written},
    {"unbuilt", Runs::task, nullptr},
};

class DispatchTest : public ::testing::Test {
 protected:
  // The handle and the runtime come before app because members are initialised in declaration
  // order and app is built from both.
  shell::FakeApp handle;
  Runtime runtime;
  App app{handle, runtime};

  // Dispatches and waits for the answer (if handled); returns handled.
  bool call(const char* name, const char* args, shell::RecordedReply& recorded) {
    shell::Invocation invocation{name, Json::parse(args), recorded.reply()};
    bool handled = dispatch_with(k_table, invocation, app);
    // An unhandled call gets no answer here, so waiting for one would be pointless.
    if (handled) {
      EXPECT_TRUE(recorded.wait());
    }
    return handled;
  }
};

TEST_F(DispatchTest, AnswersOnceWithValueNullOrError) {
  // The payload is the answer's text when ok, otherwise the error's text. The case with extra
  // arguments shows that a body need not read them all.
  struct Case {
    const char* name;
    const char* args;
    bool ok;
    const char* payload;
  } cases[] = {
      {"now", R"({"index":5})", true, "5"},
      {"now", R"({"index":0})", true, "null"},
      {"now", R"({"index":13})", false, "unlucky"},
      {"later", R"({"index":5,"app":1,"state":2})", true, "5"},
      {"later", R"({"index":13})", false, "unlucky"},
      {"written", R"({"index":5})", true, "[5, 1.50]"},
      {"written", R"({"index":13})", false, "unlucky"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.args);
    shell::RecordedReply recorded;
    ASSERT_TRUE(call(c.name, c.args, recorded));
    // Leaves time for a wrong second answer to arrive before the answers are counted.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(recorded.state->answers, 1);
    EXPECT_EQ(recorded.state->ok, c.ok);
    EXPECT_EQ(recorded.state->payload, c.payload);
  }
}

TEST_F(DispatchTest, UnreadableArgumentRejectsWithoutRunningTheBody) {
  for (const char* name : {"now", "later", "written"}) {
    SCOPED_TRACE(name);
    int before = g_runs;
    shell::RecordedReply recorded;
    // -1 is no valid index, yet the call counts as handled: the name was found, and the rejection
    // is its answer.
    ASSERT_TRUE(call(name, R"({"index":-1})", recorded));
    EXPECT_FALSE(recorded.state->ok);
    EXPECT_NE(recorded.state->payload.find("`index`"), std::string::npos);
    EXPECT_NE(recorded.state->payload.find(name), std::string::npos);
    EXPECT_EQ(g_runs, before);
  }
}

TEST_F(DispatchTest, MainThreadCommandsRunInsideTheCallTasksElsewhere) {
  shell::RecordedReply now;
  ASSERT_TRUE(call("now", R"({"index":1})", now));
  // The call has waited for the answer, so the body has already stored its thread.
  EXPECT_EQ(g_thread.load(), std::this_thread::get_id());
  shell::RecordedReply later;
  ASSERT_TRUE(call("later", R"({"index":1})", later));
  EXPECT_NE(g_thread.load(), std::this_thread::get_id());
}

TEST_F(DispatchTest, UnknownOrUnbuiltNamesAreLeftToTheShell) {
  // Four near misses check that case, spaces and length all matter, and "unbuilt" is found but has
  // nothing to run.
  for (const char* name : {"Now", "now ", "nowx", "", "unbuilt"}) {
    SCOPED_TRACE(name);
    shell::RecordedReply recorded;
    shell::Invocation invocation{name, Json::parse(R"({"index":1})"), recorded.reply()};
    EXPECT_FALSE(dispatch_with(k_table, invocation, app));
    // The reply must stay unanswered, because the shell still has to reject the call itself.
    EXPECT_FALSE(invocation.reply.answered());
  }
}

TEST(CommandTable, NamesTheThirteenCommandsAndWhereTheyRun) {
  const char* main_thread[] = {"cull_focus", "start_uploader", "stop_uploader"};
  const char* tasks[] = {"sign_in",        "open_url", "device_status",    "rename_device", "set_gallery",
                         "list_galleries", "sign_out", "cull_open_folder", "cull_run",      "cull_send_keepers"};
  for (const char* name : main_thread) EXPECT_EQ(command_runs(name), Runs::main_thread) << name;
  for (const char* name : tasks) EXPECT_EQ(command_runs(name), Runs::task) << name;
  // A wrong capital makes the name unknown instead of falling back to a default place to run.
  EXPECT_EQ(command_runs("Cull_run"), std::nullopt);
}

}  // namespace
}  // namespace pictrail::app
