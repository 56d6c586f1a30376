/*
 * Tests the start-up pieces that work without a real window or event loop. The reveal runs against
 * a fake shell that records its window calls, mostly with a zero delay and no gate so that it
 * returns at once. The context thread is examined from inside, by a body that reports its own name
 * and stack, and through the error and the context it hands back.
 */
#include "app/startup.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <stdexcept>
#include <string>
#include <thread>

#include "app/testing/temp_dir.h"
#include "shell/fake_shell.h"

namespace pictrail::app {
namespace {

using std::chrono::milliseconds;

TEST(Reveal, ShowsThenFocusesAHiddenWindow) {
  shell::FakeApp app;
  app.add_window("main", false);
  reveal_main_window(app, milliseconds(0));
  // The order matters as well as the calls: the window is shown before it gets the focus.
  EXPECT_EQ(app.window_calls(), (std::vector<std::string>{"show main", "focus main"}));
}

TEST(Reveal, ATestCanHoldItBackUntilItsGateExists) {
  shell::FakeApp app;
  app.add_window("main", false);
  TempDir dir;
  std::thread reveal([&] { reveal_main_window(app, milliseconds(0), dir / "gate"); });
  // The file may appear before or after the thread first looks; either way the polling ends.
  // Without it the join below would never return.
  write_file(dir / "gate", "");
  reveal.join();
  EXPECT_EQ(app.window_calls(), (std::vector<std::string>{"show main", "focus main"}));
}

TEST(Reveal, LeavesAShownOrMissingWindowAlone) {
  shell::FakeApp shown;
  shown.add_window("main", true);
  reveal_main_window(shown, milliseconds(0));
  EXPECT_TRUE(shown.window_calls().empty());

  shell::FakeApp none;
  // A hidden window under another name must not be revealed in place of "main".
  none.add_window("other", false);
  reveal_main_window(none, milliseconds(0));
  EXPECT_TRUE(none.window_calls().empty());
}

TEST(ContextThread, HasAShortenedNameAndAnEightMebibyteStack) {
  std::string name;
  size_t stack = 0;
  Status finished = run_on_context_thread([&] {
    char buffer[64] = {};
    // Linux limits a thread name to 15 characters plus the terminating null, so the buffer has
    // room to spare.
    pthread_getname_np(pthread_self(), buffer, sizeof buffer);
    name = buffer;
    pthread_attr_t attributes;
    pthread_getattr_np(pthread_self(), &attributes);
    pthread_attr_getstacksize(&attributes, &stack);
    pthread_attr_destroy(&attributes);
  });
  ASSERT_TRUE(finished.ok()) << finished.error();
  EXPECT_EQ(k_context_thread_name.size(), 32u);
  EXPECT_EQ(name, std::string(k_context_thread_name.substr(0, 15)));
  // At least, not exactly, since the system may provide more than was asked for.
  EXPECT_GE(stack, k_context_thread_stack);
}

TEST(ContextThread, AnExceptionIsTheThreadsFailure) {
  Status finished = run_on_context_thread([] { throw std::runtime_error("no memory for the context"); });
  ASSERT_FALSE(finished.ok());
  EXPECT_EQ(finished.error(), "no memory for the context");
}

TEST(ContextThread, BuildsTheContextAroundTheFiles) {
  // The table only points at this file, so it has to stay alive while the context is in use.
  embedded::EmbeddedFile file{"/index.html", "x"};
  auto context = build_context_on_thread(embedded::EmbeddedTable{&file, 1});
  ASSERT_TRUE(context.ok()) << context.error();
  EXPECT_EQ(context->assets.size, 1u);
  EXPECT_EQ(context->identifier, "app.pictrail.uploader");
}

}  // namespace
}  // namespace pictrail::app
