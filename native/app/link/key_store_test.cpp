#include "app/link/key_store.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>

#include "app/dispatch.h"
#include "app/testing/temp_dir.h"
#include "shell/fake_shell.h"

namespace pictrail::app {
namespace {

using shell::Json;

// Each case runs this test binary again inside a session bus of its own: one with an unlocked keyring,
// one with no secret service at all. The child cases below do the work and only run when started so.
const char* child_mode() { return std::getenv("PICTRAIL_KEY_STORE_CHILD"); }

const std::string k_secret = "dk_live_4f1c8e0b9a-never-in-clear";

// Whether any file below `root` holds the bytes of `needle`.
bool found_in_files(const std::filesystem::path& root, const std::string& needle) {
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec); !ec && it != decltype(it)();
       it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    std::ifstream in(it->path(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.find(needle) != std::string::npos) return true;
  }
  return false;
}

Json call(App& app, const char* name, Json args) {
  shell::RecordedReply recorded;
  shell::Invocation invocation{name, std::move(args), recorded.reply()};
  EXPECT_TRUE(dispatch_command(invocation, app));
  EXPECT_TRUE(recorded.wait());
  EXPECT_TRUE(recorded.state->ok) << recorded.state->payload;
  EXPECT_EQ(recorded.state->payload.find(k_secret + "!"), std::string::npos);
  return Json::parse(recorded.state->payload);
}

// Runs `command` in a shell with HOME and the XDG folders in a fresh folder; returns its exit status.
int run_child(const std::string& mode, const std::string& bus_command) {
  TempDir home;
  std::filesystem::create_directories(home / "data");
  std::filesystem::create_directories(home / "config");
  std::filesystem::create_directories(home / "runtime");
  std::filesystem::permissions(home / "runtime", std::filesystem::perms::owner_all);
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string env = "env HOME=" + home.path().string() + " XDG_DATA_HOME=" + (home / "data").string() +
                          " XDG_CONFIG_HOME=" + (home / "config").string() +
                          " XDG_RUNTIME_DIR=" + (home / "runtime").string() + " PICTRAIL_KEY_STORE_CHILD=" + mode +
                          " PICTRAIL_KEY_STORE_HOME=" + home.path().string() + " ";
  const std::string test = self + " --gtest_filter=KeyStoreChild.*";
  std::string command = env + bus_command;
  size_t at = command.find("{test}");
  command.replace(at, 6, test);
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(KeyStore, KeepsTheKeyInAnUnlockedKeyring) {
  if (child_mode()) GTEST_SKIP() << "runs in the parent only";
  EXPECT_EQ(run_child("unlocked",
                      "dbus-run-session -- sh -c 'printf pw | gnome-keyring-daemon --unlock --components=secrets "
                      ">/dev/null 2>&1; exec {test}'"),
            0);
}

TEST(KeyStore, WithNoSecretServiceKeepsTheKeyForThisRunOnly) {
  if (child_mode()) GTEST_SKIP() << "runs in the parent only";
  // A session bus that can start no service: nothing answers for the secret service.
  TempDir config;
  write_file(config / "bus.conf",
             "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
             "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
             "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>"
             "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
             "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
  EXPECT_EQ(run_child("none", "dbus-run-session --config-file=" + (config / "bus.conf").string() + " -- {test}"), 0);
}

class KeyStoreChild : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!child_mode()) GTEST_SKIP() << "started by the KeyStore tests in a session bus of their own";
  }
  std::filesystem::path home() const { return std::getenv("PICTRAIL_KEY_STORE_HOME"); }

  shell::FakeApp handle;
  Runtime runtime;
  App app{handle, runtime};
};

TEST_F(KeyStoreChild, KeepReadReplaceDelete) {
  const bool service = std::string(child_mode()) == "unlocked";
  EXPECT_EQ(call(app, "read_device_key", Json::object()), (Json{{"key", nullptr}, {"protected", service}}));

  EXPECT_EQ(call(app, "keep_device_key", Json{{"key", "first-key"}}), (Json{{"protected", service}}));
  EXPECT_EQ(call(app, "keep_device_key", Json{{"key", k_secret}}), (Json{{"protected", service}}));
  EXPECT_EQ(call(app, "read_device_key", nullptr), (Json{{"key", k_secret}, {"protected", service}}));
  EXPECT_FALSE(found_in_files(home(), k_secret));

  EXPECT_EQ(call(app, "delete_device_key", nullptr), Json(nullptr));
  EXPECT_EQ(call(app, "read_device_key", nullptr), (Json{{"key", nullptr}, {"protected", service}}));
  EXPECT_TRUE(delete_device_key().ok());  // nothing left to delete
}

}  // namespace
}  // namespace pictrail::app
