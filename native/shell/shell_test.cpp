/*
 * Checks that copies of an answer object share one answer: the first one given counts, and a
 * responder dropped without one still sends a 404.
 */
#include "shell/shell.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "shell/fake_shell.h"

namespace pictrail::shell {
namespace {

TEST(Reply, AnswersOnceFromAnyThread) {
  RecordedReply recorded;
  Reply reply = recorded.reply();
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    // Each thread owns a copy of reply, four resolving and four rejecting, so a count of one shows
    // that the copies share their answered state.
    threads.emplace_back([reply, i]() mutable {
      if (i % 2) {
        reply.resolve(i);
      } else {
        reply.reject("no");
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(recorded.state->answers, 1);
  EXPECT_TRUE(reply.answered());
}

TEST(Reply, TextThatIsNotUtf8DoesNotThrow) {
  RecordedReply recorded;
  Reply reply = recorded.reply();
  EXPECT_NO_THROW(reply.resolve(Json{{"name", std::string("caf\xe9.jpg")}}));
  ASSERT_EQ(recorded.state->answers, 1);
  // The byte e9 opens a longer UTF-8 sequence that the "." breaks off, so it comes out as U+FFFD,
  // the bytes ef bf bd.
  EXPECT_EQ(recorded.state->payload, "{\"name\":\"caf\xef\xbf\xbd.jpg\"}");
}

TEST(SchemeResponder, AnUnansweredResponderAnswersAnEmpty404) {
  std::vector<SchemeResponse> answers;
  {
    SchemeResponder responder([&](SchemeResponse r) { answers.push_back(std::move(r)); });
    // Both holders go at the closing brace, yet one 404 is expected, not two.
    SchemeResponder copy = responder;
  }
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].status, 404);
  EXPECT_TRUE(answers[0].body.empty());

  SchemeResponder answered([&](SchemeResponse r) { answers.push_back(std::move(r)); });
  answered.respond({200, {{"Content-Type", "image/jpeg"}}, "x"});
  answered.respond({404, {}, {}});
  EXPECT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[1].status, 200);
}

}  // namespace
}  // namespace pictrail::shell
