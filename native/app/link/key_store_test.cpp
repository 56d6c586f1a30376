#include "app/link/key_store.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "app/dispatch.h"
#include "app/testing/temp_dir.h"
#include "shell/fake_shell.h"

namespace pictrail::app {
namespace {

using shell::Json;
using namespace std::chrono_literals;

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
// The child runs only the named child test (a skipped one would mark the parent skipped).
int run_child(const std::string& mode, const std::string& child_test, const std::string& bus_command) {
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
  const std::string test = self + " --gtest_filter=KeyStoreChild." + child_test;
  std::string command = env + bus_command;
  size_t at = command.find("{test}");
  command.replace(at, 6, test);
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(KeyStore, KeepsTheKeyInAnUnlockedKeyring) {
  if (child_mode()) GTEST_SKIP() << "runs in the parent only";
  EXPECT_EQ(run_child("unlocked", "KeepReadReplaceDelete",
                      "dbus-run-session -- sh -c 'printf pw | gnome-keyring-daemon --unlock --components=secrets "
                      ">/dev/null 2>&1; exec {test}'"),
            0);
}

// A session bus that can start no service of its own.
class BareBus {
 public:
  BareBus() {
    write_file(config / "bus.conf",
               "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
               "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>"
               "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
               "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
  }
  std::string run(const std::string& command) const {
    return "dbus-run-session --config-file=" + (config / "bus.conf").string() + " -- " + command;
  }

 private:
  TempDir config;
};

TEST(KeyStore, WithNoSecretServiceKeepsTheKeyForThisRunOnly) {
  if (child_mode()) GTEST_SKIP() << "runs in the parent only";
  EXPECT_EQ(run_child("none", "KeepReadReplaceDelete", BareBus().run("{test}")), 0);
}

TEST(KeyStore, ASecretServiceThatCannotPromptCostsOnlyTheTimeLimit) {
  if (child_mode()) GTEST_SKIP() << "runs in the parent only";
  // Beside the test, this binary serves a secret service whose every prompt is shown to nobody.
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string serve = "PICTRAIL_KEY_STORE_CHILD=serve " + self + " --gtest_filter=FakeSecretService.* >/dev/null";
  EXPECT_EQ(run_child("noprompt", "ASecretServiceThatNeverShowsItsPromptIsGivenUpOn",
                      BareBus().run("sh -c '" + serve + " & exec {test}'")),
            0);
}

// Whether the fake secret service started beside the test owns its name (it may take a moment).
bool fake_secret_service_is_up() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  for (int attempt = 0; attempt < 2000; ++attempt) {
    GVariant* reply =
        g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "NameHasOwner", g_variant_new("(s)", "org.freedesktop.secrets"),
                                    G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    gboolean owned = FALSE;
    if (reply) {
      g_variant_get(reply, "(b)", &owned);
      g_variant_unref(reply);
    }
    if (owned) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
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
  if (std::string(child_mode()) == "noprompt") GTEST_SKIP();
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

TEST_F(KeyStoreChild, ASecretServiceThatNeverShowsItsPromptIsGivenUpOn) {
  if (std::string(child_mode()) != "noprompt") GTEST_SKIP();
  ASSERT_TRUE(fake_secret_service_is_up());
  // Each call below would wait for ever for its prompt; each ends after the time limit instead.
  set_secret_service_time_limit(300ms);
  EXPECT_EQ(call(app, "read_device_key", nullptr), (Json{{"key", nullptr}, {"protected", false}}));
  EXPECT_EQ(call(app, "keep_device_key", Json{{"key", k_secret}}), (Json{{"protected", false}}));
  EXPECT_EQ(call(app, "read_device_key", nullptr), (Json{{"key", k_secret}, {"protected", false}}));
  EXPECT_EQ(delete_device_key().error(), "Couldn't delete the kept device key: the secret service did not answer.");
  EXPECT_EQ(call(app, "read_device_key", nullptr), (Json{{"key", nullptr}, {"protected", false}}));
  EXPECT_FALSE(found_in_files(home(), k_secret));
}

// A secret service of our own that holds the key in a collection that must be unlocked: reading it waits
// for the secret, keeping or deleting it waits for a prompt, and neither ever comes. That is what a running
// service does when it cannot show its unlock dialog.
const char* const k_fake_secret_service = R"xml(<node>
  <interface name="org.freedesktop.Secret.Service">
    <method name="OpenSession"><arg type="s" direction="in"/><arg type="v" direction="in"/>
      <arg type="v" direction="out"/><arg type="o" direction="out"/></method>
    <method name="SearchItems"><arg type="a{ss}" direction="in"/>
      <arg type="ao" direction="out"/><arg type="ao" direction="out"/></method>
    <method name="Unlock"><arg type="ao" direction="in"/>
      <arg type="ao" direction="out"/><arg type="o" direction="out"/></method>
    <method name="ReadAlias"><arg type="s" direction="in"/><arg type="o" direction="out"/></method>
    <method name="GetSecrets"><arg type="ao" direction="in"/><arg type="o" direction="in"/>
      <arg type="a{o(oayays)}" direction="out"/></method>
    <property name="Collections" type="ao" access="read"/>
  </interface>
  <interface name="org.freedesktop.Secret.Collection">
    <method name="CreateItem"><arg type="a{sv}" direction="in"/><arg type="(oayays)" direction="in"/>
      <arg type="b" direction="in"/><arg type="o" direction="out"/><arg type="o" direction="out"/></method>
    <method name="SearchItems"><arg type="a{ss}" direction="in"/><arg type="ao" direction="out"/></method>
    <property name="Items" type="ao" access="read"/>
    <property name="Label" type="s" access="read"/>
    <property name="Locked" type="b" access="read"/>
    <property name="Created" type="t" access="read"/>
    <property name="Modified" type="t" access="read"/>
  </interface>
  <interface name="org.freedesktop.Secret.Item">
    <method name="Delete"><arg type="o" direction="out"/></method>
    <property name="Attributes" type="a{ss}" access="read"/>
    <property name="Label" type="s" access="read"/>
    <property name="Locked" type="b" access="read"/>
    <property name="Created" type="t" access="read"/>
    <property name="Modified" type="t" access="read"/>
  </interface>
  <interface name="org.freedesktop.Secret.Prompt">
    <method name="Prompt"><arg type="s" direction="in"/></method>
    <method name="Dismiss"/>
  </interface>
</node>)xml";

constexpr const char* k_collection = "/org/freedesktop/secrets/collection/login";
constexpr const char* k_item = "/org/freedesktop/secrets/collection/login/1";
constexpr const char* k_prompt = "/org/freedesktop/secrets/prompt/1";

void fake_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
                 GDBusMethodInvocation* invocation, gpointer) {
  const std::string name = method;
  if (name == "OpenSession") {
    const gchar* algorithm = nullptr;
    g_variant_get(parameters, "(&sv)", &algorithm, nullptr);
    if (std::string(algorithm) != "plain") {
      return g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.NotSupported",
                                                        "plain only");
    }
    return g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(vo)", g_variant_new_string(""), "/org/freedesktop/secrets/session/1"));
  }
  const gchar* const none[] = {nullptr};
  const gchar* const items[] = {k_item, nullptr};
  if (name == "SearchItems" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(a{ss})"))) {
    return g_dbus_method_invocation_return_value(invocation, g_variant_new("(^ao^ao)", items, none));
  }
  if (name == "SearchItems") return g_dbus_method_invocation_return_value(invocation, g_variant_new("(^ao)", items));
  if (name == "GetSecrets") return;  // never answered
  if (name == "Unlock")
    return g_dbus_method_invocation_return_value(invocation, g_variant_new("(^aoo)", none, k_prompt));
  if (name == "ReadAlias") return g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", k_collection));
  if (name == "CreateItem")
    return g_dbus_method_invocation_return_value(invocation, g_variant_new("(oo)", "/", k_prompt));
  if (name == "Delete") return g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", k_prompt));
  if (name == "Prompt" || name == "Dismiss") {
    return g_dbus_method_invocation_return_value(invocation, nullptr);  // and Completed never comes
  }
  g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
}

GVariant* fake_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property, GError**,
                        gpointer) {
  const std::string name = property;
  const gchar* collections[] = {k_collection, nullptr};
  const gchar* items[] = {k_item, nullptr};
  if (name == "Collections") return g_variant_new_objv(collections, -1);
  if (name == "Items") return g_variant_new_objv(items, -1);
  if (name == "Label") return g_variant_new_string("Login");
  if (name == "Locked") return g_variant_new_boolean(FALSE);
  if (name == "Created" || name == "Modified") return g_variant_new_uint64(0);
  if (name == "Attributes") {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{ss}"));
    g_variant_builder_add(&builder, "{ss}", "kind", "device-key");
    g_variant_builder_add(&builder, "{ss}", "xdg:schema", "app.pictrail.DeviceKey");
    return g_variant_builder_end(&builder);
  }
  return nullptr;
}

TEST(FakeSecretService, Serve) {
  if (!child_mode() || std::string(child_mode()) != "serve") GTEST_SKIP() << "started by the KeyStore tests";
  GError* error = nullptr;
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(k_fake_secret_service, &error);
  ASSERT_NE(node, nullptr) << error->message;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  ASSERT_NE(bus, nullptr) << error->message;
  static const GDBusInterfaceVTable vtable = {fake_method, fake_property, nullptr, {}};
  const std::pair<const char*, int> objects[] = {{"/org/freedesktop/secrets", 0},
                                                 {k_collection, 1},
                                                 {"/org/freedesktop/secrets/aliases/default", 1},
                                                 {k_item, 2},
                                                 {k_prompt, 3}};
  for (const auto& [path, interface] : objects) {
    ASSERT_NE(
        g_dbus_connection_register_object(bus, path, node->interfaces[interface], &vtable, nullptr, nullptr, &error),
        0u);
  }
  // Serves until the bus goes: the name is lost, and the loop ends.
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_bus_own_name_on_connection(
      bus, "org.freedesktop.secrets", G_BUS_NAME_OWNER_FLAGS_NONE, nullptr,
      [](GDBusConnection*, const gchar*, gpointer loop) { g_main_loop_quit(static_cast<GMainLoop*>(loop)); }, loop,
      nullptr);
  g_main_loop_run(loop);
}

}  // namespace
}  // namespace pictrail::app
