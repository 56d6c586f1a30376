// Test support for the cull commands: an application over the fake shell, calls through the dispatcher as
// the page makes them, scheme requests as the web view makes them, and folders of generated photos.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/cull/preview_scheme.h"
#include "app/dispatch.h"
#include "app/runtime.h"
#include "app/testing/temp_dir.h"
#include "engine/image.h"
#include "engine/jpeg_codec.h"
#include "fixture_gen/fixtures.h"
#include "shell/fake_shell.h"

namespace pictrail::app::testing {

using shell::Json;

struct Answer {
  bool ok = false;
  Json value;         // the result when ok
  std::string error;  // the rejection's text otherwise
};

// One scheme answer, waited for.
class RecordedResponse {
 public:
  shell::SchemeResponder responder() {
    return shell::SchemeResponder([state = state_](shell::SchemeResponse response) {
      std::lock_guard lock(state->mutex);
      state->responses.push_back(std::move(response));
      state->done.notify_all();
    });
  }
  shell::SchemeResponse wait() {
    std::unique_lock lock(state_->mutex);
    EXPECT_TRUE(state_->done.wait_for(lock, std::chrono::seconds(20), [&] { return !state_->responses.empty(); }));
    return state_->responses.empty() ? shell::SchemeResponse{-1, {}, {}} : state_->responses.front();
  }
  size_t count() {
    std::lock_guard lock(state_->mutex);
    return state_->responses.size();
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable done;
    std::vector<shell::SchemeResponse> responses;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

class CullCommandTest : public ::testing::Test {
 protected:
  shell::FakeApp handle;
  Runtime runtime;
  App app{handle, runtime};
  TempDir dir;

  // Invokes a command as the page does and waits for its answer.
  Answer call(const std::string& name, Json args = Json::object()) {
    shell::RecordedReply recorded;
    shell::Invocation invocation{name, std::move(args), recorded.reply()};
    if (!dispatch_command(invocation, app)) return {false, nullptr, "not handled"};
    // Only a hang ends the wait: a pass over large photos on a loaded machine of two cores can take minutes,
    // and CTest ends a test at 300 s.
    EXPECT_TRUE(recorded.wait(std::chrono::seconds(240))) << name;
    std::lock_guard lock(recorded.state->mutex);
    EXPECT_EQ(recorded.state->answers, 1);
    if (!recorded.state->ok) return {false, nullptr, recorded.state->payload};
    return {true, Json::parse(recorded.state->payload), ""};
  }

  Answer open(const std::filesystem::path& folder) { return call("cull_open_folder", {{"path", folder.string()}}); }

  // Requests preview://localhost{path_and_query} as the web view would and waits for the answer.
  shell::SchemeResponse request(const std::string& path, std::optional<std::string> query = std::nullopt) {
    RecordedResponse recorded;
    preview_protocol_handler(app, shell::SchemeRequest{"preview://localhost" + path, path, std::move(query)},
                             recorded.responder());
    return recorded.wait();
  }

  std::filesystem::path folder(const std::string& name) {
    auto path = dir / name;
    std::filesystem::create_directories(path);
    return path;
  }
};

// A camera JPEG (no capture time in the catalogue) of a synthetic picture.
inline void write_jpeg(const std::filesystem::path& path, uint32_t width, uint32_t height, uint32_t seed = 1) {
  auto bytes = fixtures::encode_camera_jpeg(fixtures::synthetic_photo(width, height, seed), {}, 90);
  ASSERT_TRUE(bytes.ok()) << bytes.error();
  ASSERT_TRUE(fixtures::write_file(path, *bytes).ok());
}

// A JPEG of one flat colour.
inline void write_flat_jpeg(const std::filesystem::path& path, uint32_t width, uint32_t height, uint8_t value) {
  auto bytes = engine::encode_jpeg(engine::filled_image(width, height, engine::PixelLayout::rgb8, value), 90);
  ASSERT_TRUE(bytes.ok()) << bytes.error();
  ASSERT_TRUE(fixtures::write_file(path, *bytes).ok());
}

// A DNG taken `seconds` after 2024:03:05 14:07:09, with its three embedded images.
inline void write_dng(const std::filesystem::path& path, int64_t seconds, uint16_t orientation = 1, uint32_t seed = 1) {
  fixtures::CameraMetadata metadata;
  metadata.date_time_original = fixtures::exif_time_plus("2024:03:05 14:07:09", seconds);
  metadata.sub_sec_time_original = std::nullopt;
  metadata.orientation = orientation;
  ASSERT_TRUE(fixtures::write_dng(path, fixtures::synthetic_photo(1800, 1200, seed), metadata).ok());
}

}  // namespace pictrail::app::testing
