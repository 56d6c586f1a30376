/*
 * Exercises the ONNX Runtime wrapper with the models embedded in the program. Model bytes are
 * looked up by path, turned into a session, and run on a tensor, whose outputs are then fetched by
 * name. Failures come back as results carrying an error text, so the tests check ok() before
 * dereferencing.
 */
#include "engine/internal/onnx_runtime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "engine/embedded_models.h"

namespace pictrail::engine::internal {
namespace {

// An unknown path records a test failure and yields an empty view, so the caller carries on.
// ASSERT_TRUE would not compile here, since it returns without a value.
std::string_view model(std::string_view path) {
  auto bytes = embedded::models_table().find(path);
  EXPECT_TRUE(bytes.has_value()) << path;
  return bytes.value_or(std::string_view{});
}

TEST(EmbeddedModels, AreTheSharedFilesByteForByte) {
  auto table = embedded::models_table();
  auto detector = table.find("/face_detection_yunet_2023mar.onnx");
  auto eyes = table.find("/open_closed_eye.onnx");
  ASSERT_TRUE(detector && eyes);
  EXPECT_EQ(detector->size(), 232589u);
  EXPECT_EQ(eyes->size(), 46164u);
  EXPECT_FALSE(table.find("/missing").has_value());
}

TEST(OnnxRuntime, OneEnvironmentForEveryThread) {
  // Sized before the threads start, so each one writes only its own element and no lock is needed.
  std::vector<OrtEnv*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&seen, i] {
      auto env = ort_environment();
      // A failed assertion leaves only this lambda. The slot then stays null, which the checks
      // after the joins also catch.
      ASSERT_TRUE(env.ok()) << env.error();
      seen[i] = *env;
    });
  }
  for (auto& t : threads) t.join();
  ASSERT_NE(seen[0], nullptr);
  EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [&](OrtEnv* e) { return e == seen[0]; }));
}

TEST(OnnxRuntime, SessionsFromEmbeddedBytesReportTheirNames) {
  auto detector = make_session(model("/face_detection_yunet_2023mar.onnx"));
  ASSERT_TRUE(detector.ok()) << detector.error();
  EXPECT_EQ(detector->input_names, std::vector<std::string>{"input"});
  EXPECT_EQ(detector->output_names.size(), 12u);
  auto eye = make_session(model("/open_closed_eye.onnx"));
  ASSERT_TRUE(eye.ok()) << eye.error();
  EXPECT_EQ(eye->input_names, std::vector<std::string>{"input.1"});
  EXPECT_EQ(eye->output_names, std::vector<std::string>{"19"});
}

TEST(OnnxRuntime, BadModelBytesGiveTheRuntimesError) {
  auto session = make_session("not a model");
  ASSERT_FALSE(session.ok());
  EXPECT_FALSE(session.error().empty());
}

TEST(OnnxRuntime, RunsOverACallerOwnedBuffer) {
  auto eye = make_session(model("/open_closed_eye.onnx"));
  ASSERT_TRUE(eye.ok()) << eye.error();
  // Zeros are a uniform grey 127 after the model's normalisation: clearly "closed".
  std::vector<float> input(3 * 32 * 32, 0.0f);
  // 1 * 3 * 32 * 32 = 3072 elements, exactly the length of input.
  const int64_t shape[] = {1, 3, 32, 32};
  auto tensor = float_tensor(input, shape);
  ASSERT_TRUE(tensor.ok()) << tensor.error();
  auto outputs = run_session(*eye, "input.1", **tensor);
  ASSERT_TRUE(outputs.ok()) << outputs.error();
  EXPECT_EQ(outputs->find("no such output"), nullptr);
  auto values = float_values(outputs->find("19"));
  ASSERT_TRUE(values.ok()) << values.error();
  ASSERT_EQ(values->size(), 2u);
  // The two scores add up to 1, with the first one standing for "closed".
  EXPECT_NEAR((*values)[0], 0.999569f, 1e-4f);
  EXPECT_NEAR((*values)[1], 0.000431f, 1e-4f);

  // A wrong input name is the runtime's error, not a crash.
  auto wrong = run_session(*eye, "input", **tensor);
  EXPECT_FALSE(wrong.ok());
}

}  // namespace
}  // namespace pictrail::engine::internal
