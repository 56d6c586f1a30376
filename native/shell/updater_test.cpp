/*
 * Drives the updater end to end against a loopback https server, with real signatures and a real
 * file in the application's place. The fixture makes the keys, certificate, server and old program
 * in a test folder. A test sets the manifest and download with serve(), calls check, download and
 * install, and compares the file with the old or new program. The server answers on threads of its
 * own, so what it shares with the test is locked or atomic. The last two tests call the file
 * replacement's functions directly, without a server.
 */
#include "shell/updater.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>

#include "shell/self_replace.h"
#include "shell/update_testing.h"

namespace pictrail::shell {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// The update host on loopback, over https with a certificate of the test's own.
class UpdateServer {
 public:
  // The handlers read the members when a request comes, so serve() can change the answers while
  // the server runs. Routes and port_ are set before the listening thread starts.
  explicit UpdateServer(const TestCertificate& cert) : server_(cert.cert_file.c_str(), cert.key_file.c_str()) {
    server_.Get("/uploader/latest.json", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      res.status = manifest_status_;
      if (manifest_status_ == 200) res.set_content(manifest_, "application/json");
    });
    server_.Get("/download/pictrail", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      res.set_content(download_, "application/octet-stream");
    });
    // 600 MiB declared, made as they are asked for.
    server_.Get("/download/huge", [this](const httplib::Request&, httplib::Response& res) {
      // 600 MiB is above the updater's limit of 512 MiB. Each call hands out at most 64 KiB, and
      // huge_served_ adds up how much was really asked for.
      res.set_content_provider(size_t(600) << 20, "application/octet-stream",
                               [this](size_t, size_t length, httplib::DataSink& sink) {
                                 static const std::string block(64 << 10, 'h');
                                 const size_t n = std::min(length, block.size());
                                 huge_served_ += n;
                                 return sink.write(block.data(), n);
                               });
    });
    // A kilobyte every 50 ms, with no end and no declared length, until the client goes.
    server_.Get("/download/trickle", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/octet-stream", [this](size_t, httplib::DataSink& sink) {
        // Returning false ends the otherwise endless body, so a response still running does not
        // hold up the destructor.
        if (stopping_) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the slow link
        trickled_ += 1024;
        return sink.write(std::string(1024, 't').data(), 1024);
      });
    });
    server_.Get("/to-http", [this](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("http://127.0.0.1:" + std::to_string(port_) + "/uploader/latest.json");
    });
    // The system picks a free port, so no fixed one has to be available; base() and the redirect
    // build their addresses from it.
    port_ = server_.bind_to_any_port("127.0.0.1");
    // Bound and listening already: connections wait in the backlog until the thread accepts them.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~UpdateServer() {
    // The order matters: the flag ends a trickling response, stop() makes the listening call
    // return, and only then can join() finish. Destroying the thread unjoined would end the
    // process.
    stopping_ = true;
    server_.stop();
    thread_.join();
  }

  std::string base() const { return "https://127.0.0.1:" + std::to_string(port_); }
  // Changes all three together under the lock, so a request never sees half of a new setup.
  // Leaving out the download empties the old one.
  void serve(int status, std::string manifest, std::string download = "") {
    std::lock_guard lock(mutex_);
    manifest_status_ = status;
    manifest_ = std::move(manifest);
    download_ = std::move(download);
  }
  size_t huge_served() const { return huge_served_; }
  size_t trickled() const { return trickled_; }

 private:
  httplib::SSLServer server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  int manifest_status_ = 404;
  std::string manifest_, download_;
  std::atomic<bool> stopping_{false};
  std::atomic<size_t> huge_served_{0}, trickled_{0};
};

// This process's resident memory in KiB.
long resident_kib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // The line looks like "VmRSS:   1234 kB": substr(6) drops the label, and stol skips the blanks
    // and stops before the unit.
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

class UpdaterTest : public ::testing::Test {
 protected:
  // The members declared further down are initialised before this body runs, so folder, app and
  // old_program can be used here.
  UpdaterTest() {
    fs::create_directories(folder / "bin");
    folder.write("bin/pictrail", old_program);
    fs::permissions(app, fs::perms(0755));
    folder.write("new-pictrail", new_program);
  }

  UpdaterSettings settings(std::string endpoint = "") const {
    // Filled in the order of the fields of UpdaterSettings; the download time limit, the last one,
    // keeps its default.
    return {{endpoint.empty() ? server.base() + "/uploader/latest.json" : endpoint},
            ours.public_base64(),
            cert.cert_file,
            "0.2.0",
            "Pictrail/0.2.0",
            app};
  }

  // A manifest offering `version` of the new program, signed as given.
  std::string manifest(const std::string& version, const std::string& signature, std::string url = "") const {
    if (url.empty()) url = server.base() + "/download/pictrail";
    // The signature file's text is wrapped in base64, as a manifest carries it. An empty signature
    // stays empty, which the "not signed" row relies on.
    Json platforms = {{update_target(), {{"url", url}, {"signature", base64(signature)}}}};
    return Json{
        {"version", version}, {"notes", "Faster."}, {"pub_date", "2025-01-31T12:00:00Z"}, {"platforms", platforms}}
        .dump();
  }
  // The signed file holds new_program, so the signature verifies when the server hands out that
  // same text.
  std::string signed_by_us() const { return minisign_sign(ours, folder / "new-pictrail", "file:pictrail hashed"); }

  // Lets a test show that an install, or a refused one, leaves no extra file beside the
  // application.
  std::vector<std::string> files_in_bin() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder / "bin")) names.push_back(entry.path().filename());
    return names;
  }

  // Members are initialised in this order, which must stay: the keys and certificate are written
  // into folder, and the server needs the certificate. On the way out the server stops before the
  // folder goes.
  TestFolder folder;
  TestKey ours = make_minisign_key(folder, "ours");
  TestKey theirs = make_minisign_key(folder, "theirs");
  TestCertificate cert = make_loopback_certificate(folder);
  UpdateServer server{cert};
  fs::path app = folder / "bin" / "pictrail";
  std::string old_program = "old program " + std::string(5000, 'o');
  std::string new_program = "new program " + std::string(300000, 'n');
};

// The version rows follow semantic order around the running 0.2.0: 0.3.0-beta.1 is newer and
// offered, while 0.2.0-rc.1 comes before 0.2.0 and gives nothing.
TEST_F(UpdaterTest, CheckOutcomes) {
  const std::string ours_signed = signed_by_us();
  const std::string theirs_signed = minisign_sign(theirs, folder / "new-pictrail", "file:pictrail hashed");
  struct Case {
    const char* name;
    int status;
    std::string manifest;
    std::string endpoint;  // empty: the server's manifest
    std::string expected;  // the offered version, "none", or part of the error
  } cases[] = {
      {"a newer version", 200, manifest("0.3.0", ours_signed), "", "0.3.0"},
      {"a newer pre-release", 200, manifest("0.3.0-beta.1", ours_signed), "", "0.3.0-beta.1"},
      {"the same version", 200, manifest("0.2.0", ours_signed), "", "none"},
      {"an older version", 200, manifest("0.1.9", ours_signed), "", "none"},
      {"a pre-release of this version", 200, manifest("0.2.0-rc.1", ours_signed), "", "none"},
      {"the server has nothing", 204, "", "", "none"},
      {"the manifest is missing", 404, "", "", "answered HTTP 404"},
      {"signed by another key", 200, manifest("0.3.0", theirs_signed), "", "signed with another key"},
      {"not signed", 200, manifest("0.3.0", ""), "", "not signed"},
      {"download over plain http", 200, manifest("0.3.0", ours_signed, "http://127.0.0.1:9/pictrail"), "",
       "not offered over https"},
      {"manifest over plain http", 200, manifest("0.3.0", ours_signed), "http://127.0.0.1:9/uploader/latest.json",
       "only over https"},
      {"manifest redirected to plain http", 200, manifest("0.3.0", ours_signed), server.base() + "/to-http",
       "redirected to an address that is not https"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.serve(c.status, c.manifest);
    // A new Updater for each row, so an offer remembered from one cannot affect the next.
    Updater updater(settings(c.endpoint));
    auto offer = updater.check();
    // The form of c.expected picks the branch: "none", a first digit for an offered version, and
    // anything else for part of an error.
    if (c.expected == "none") {
      ASSERT_TRUE(offer.ok()) << offer.error();
      EXPECT_FALSE(offer->has_value());
      EXPECT_EQ(updater.offer_json(*offer), nullptr);
    } else if (std::isdigit(c.expected[0])) {
      ASSERT_TRUE(offer.ok()) << offer.error();
      ASSERT_TRUE(offer->has_value());
      EXPECT_EQ(updater.offer_json(*offer), (Json{{"version", c.expected},
                                                  {"currentVersion", "0.2.0"},
                                                  {"date", "2025-01-31T12:00:00Z"},
                                                  {"body", "Faster."}}));
    } else {
      ASSERT_FALSE(offer.ok());
      EXPECT_NE(offer.error().find(c.expected), std::string::npos) << offer.error();
    }
  }

  // The server's certificate is checked: without the test's certificate it is not trusted.
  server.serve(200, manifest("0.3.0", ours_signed));
  UpdaterSettings system_roots = settings();
  // The certificate is self-signed and made for this fixture, so the system's roots do not vouch
  // for it and the connection fails before a manifest is read.
  system_roots.ca_file.clear();
  auto untrusted = Updater(system_roots).check();
  ASSERT_FALSE(untrusted.ok());
  EXPECT_NE(untrusted.error().find("Couldn't reach the update server"), std::string::npos) << untrusted.error();
}

// Besides the good path, this tries the steps out of order: a download before any check, an
// install before the download, and a version that was not offered.
TEST_F(UpdaterTest, InstallReplacesTheApplication) {
  server.serve(200, manifest("0.3.0", signed_by_us()), new_program);
  Updater updater(settings());
  EXPECT_NE(updater.download("0.3.0").error().find("No update to 0.3.0 has been found"), std::string::npos);
  auto offer = updater.check();
  ASSERT_TRUE(offer.ok() && offer->has_value()) << offer.error();
  EXPECT_NE(updater.install("0.3.0").error().find("has not been downloaded"), std::string::npos);
  EXPECT_NE(updater.download("0.4.0").error().find("No update to 0.4.0"), std::string::npos);

  Status downloaded = updater.download("0.3.0");
  ASSERT_TRUE(downloaded.ok()) << downloaded.error();
  EXPECT_EQ(read_text(app), old_program) << "nothing is written before the install";
  Status installed = updater.install("0.3.0");
  ASSERT_TRUE(installed.ok()) << installed.error();
  EXPECT_EQ(read_text(app), new_program);
  // The new file must take over the mode the fixture gave the old one, or the program could no
  // longer be started.
  EXPECT_EQ(fs::status(app).permissions() & fs::perms::all, fs::perms(0755));
  EXPECT_EQ(files_in_bin(), std::vector<std::string>{"pictrail"});

  // The installed version is not offered again in this run.
  auto again = updater.check();
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_FALSE(again->has_value());
}

TEST_F(UpdaterTest, MisSignedDownloadIsRefusedAndNothingWritten) {
  // A good signature, but of another file than the one served.
  auto other = folder.write("other", "something else");
  server.serve(200, manifest("0.3.0", minisign_sign(ours, other, "file:pictrail hashed")), new_program);
  Updater updater(settings());
  // The check succeeds because it compares only the signer, which is right; the mismatch shows
  // once the file's bytes are there.
  auto offer = updater.check();
  ASSERT_TRUE(offer.ok() && offer->has_value()) << offer.error();
  // An empty version takes the offer just found.
  Status downloaded = updater.download("");
  ASSERT_FALSE(downloaded.ok());
  EXPECT_NE(downloaded.error().find("does not match the downloaded file"), std::string::npos) << downloaded.error();
  // The failed download stored nothing, so the install has no bytes to work with.
  EXPECT_FALSE(updater.install("0.3.0").ok());
  EXPECT_EQ(read_text(app), old_program);
  EXPECT_EQ(files_in_bin(), std::vector<std::string>{"pictrail"});
}

TEST_F(UpdaterTest, DownloadsAreBoundedInSizeAndTime) {
  using namespace std::chrono_literals;
  const std::string signature = signed_by_us();

  // Declared larger than any update may be: refused from its headers, before the body is read.
  server.serve(200, manifest("0.3.0", signature, server.base() + "/download/huge"));
  Updater refusing(settings());
  ASSERT_TRUE(refusing.check().ok());
  // Measured after the check, so that memory used by the manifest's fetch is not counted.
  const long before = resident_kib();
  Status huge = refusing.download("0.3.0");
  EXPECT_EQ(huge.error(), "The update server announced more than 512 MiB: refused.");
  // The values are in KiB, so the bound is 32 MiB, far below what holding the body would take.
  EXPECT_LT(resident_kib() - before, 32 * 1024) << "KiB more resident after the refusal";
  // Not expected to be zero: the server may send some blocks before it notices that the client has
  // gone.
  EXPECT_LT(server.huge_served(), size_t(32) << 20) << "bytes the server was asked for";

  // A download that never ends: stopped at its time limit, however long the server would go on.
  server.serve(200, manifest("0.3.0", signature, server.base() + "/download/trickle"));
  UpdaterSettings bounded = settings();
  // At 1 KiB every 50 ms, 1500 ms lets through about 30 KiB, so the size limit cannot be what
  // stops this download.
  bounded.download_time_limit = 1500ms;
  Updater trickling(bounded);
  ASSERT_TRUE(trickling.check().ok());
  Status trickle = trickling.download("0.3.0");
  EXPECT_EQ(trickle.error(), "The download from the update server took longer than 1500 ms: stopped.");
  // Shows that the body had begun to arrive, so the limit covers the transfer and not just the
  // wait for an answer.
  EXPECT_GT(server.trickled(), 0u);
  EXPECT_NE(trickling.install("0.3.0").error().find("has not been downloaded"), std::string::npos);
  EXPECT_EQ(read_text(app), old_program);
}

// Runs `body` as a user who cannot write the application's folder: as root, in a child process that has
// become "nobody"; otherwise with the folder made read-only. Returns body's result.
int as_user_without_write_access(const fs::path& folder, const std::function<int()>& body) {
  // Root may write whatever the folder's mode says, so taking the write permission away works for
  // other users only.
  if (geteuid() != 0) {
    fs::permissions(folder, fs::perms(0555));
    int result = body();
    // Restored so that the folder can be changed and removed again after the test.
    fs::permissions(folder, fs::perms(0755));
    return result;
  }
  // The server's threads exist in the parent alone; they answer the child over loopback while the
  // parent waits in waitpid.
  pid_t child = fork();
  if (child == 0) {
    // The group goes first, because after setuid the process would no longer have the right to
    // change it.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(100);
    // _exit skips the destructors and exit handlers of the state copied from the parent, so the
    // child does not clean up the parent's fixture. The body's number becomes the exit status.
    _exit(body());
  }
  int status = 0;
  waitpid(child, &status, 0);
  // 101 stands for a child that did not exit normally and 100 for a failed change of user, both
  // apart from the body's 0 to 5.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 101;
}

TEST_F(UpdaterTest, ApplicationThisUserCannotReplaceIsRefusedAndNotOfferedAgain) {
  server.serve(200, manifest("0.3.0", signed_by_us()), new_program);
  // Built before the change of user, so the key file is read with the test's own rights.
  UpdaterSettings unwritable = settings();
  // Failures are reported by number: the body may run in a child process.
  int result = as_user_without_write_access(folder / "bin", [&] {
    Updater updater(unwritable);
    auto offer = updater.check();
    if (offer.ok()) return 1;
    // find() must give 0: the sentence has to start with this text, not just contain it.
    if (offer.error().find("Pictrail 0.3.0 is available. This copy of Pictrail can't update itself: ") != 0) return 2;
    if (offer.error().find("package manager") == std::string::npos) return 3;
    auto again = updater.check();
    // The second answer comes from the stored refusal and must be the same word for word.
    if (again.ok() || again.error() != offer.error()) return 4;
    // The refused check stored no offer, so there is nothing to install.
    if (updater.install("0.3.0").ok()) return 5;
    return 0;
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(read_text(app), old_program);
}

TEST(SelfReplace, RefusesAFileReplacedWhileRunning) {
  // Linux adds " (deleted)" to the target of /proc/self/exe once the running file has been removed
  // or replaced.
  Status deleted = check_replaceable("/opt/pictrail/pictrail (deleted)");
  ASSERT_FALSE(deleted.ok());
  EXPECT_NE(deleted.error().find("replaced or removed while it ran"), std::string::npos) << deleted.error();
  EXPECT_EQ(application_path(), fs::read_symlink("/proc/self/exe").string());
}

TEST(SelfReplace, AFailedCheckOfTheWrittenFileLeavesTheOldOne) {
  TestFolder folder;
  auto target = folder.write("app", "old");
  // The two errors differ, so the text expected below also proves that the callback was given the
  // content "new".
  Status refused = replace_file_atomically(target, "new", [](std::string_view written) -> Status {
    return written == "new" ? Error("refused after writing") : Error("not what was written");
  });
  EXPECT_EQ(refused.error(), "refused after writing");
  EXPECT_EQ(read_text(target), "old");
  // One entry means that only the old file is left and the newly written one was removed.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace pictrail::shell
