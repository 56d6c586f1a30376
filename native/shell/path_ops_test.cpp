/*
 * Calls path operations by name with parsed JSON arguments and checks either the JSON value or the
 * failure that comes back. The table takes cases whose outcome follows from the arguments alone.
 * Two further tests cover answers that also depend on the application identifier or on the
 * process's working folder, and the last one changes that folder for the whole process, so it has
 * to put it back.
 */
#include "shell/path_ops.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

namespace pictrail::shell {
namespace {

namespace fs = std::filesystem;

TEST(PathOps, Table) {
  struct Case {
    const char* op;
    const char* args;
    const char* result;  // JSON, or nullptr for an error
  } cases[] = {
      {"normalize", R"({"path":"/a/b/../c/"})", R"("/a/c")"},
      {"normalize", R"({"path":""})", R"(".")"},
      {"join", R"({"paths":["/shoots","2024","../2025","a.cr3"]})", R"("/shoots/2025/a.cr3")"},
      {"join", R"({"paths":["/shoots","/other"]})", R"("/other")"},
      {"join", R"({"paths":"x"})", nullptr},
      {"dirname", R"({"path":"/shoots/a.cr3"})", R"("/shoots")"},
      {"dirname", R"({"path":"/"})", nullptr},
      {"extname", R"({"path":"/shoots/a.CR3"})", R"("CR3")"},
      {"extname", R"({"path":"/shoots/a"})", nullptr},
      {"basename", R"({"path":"/shoots/a.cr3/"})", R"("a.cr3")"},
      {"basename", R"({"path":"/shoots/a.cr3","ext":"cr3"})", R"("a")"},
      {"basename", R"({"path":"/shoots/a.cr3","ext":".jpg"})", R"("a.cr3")"},
      {"is_absolute", R"({"path":"/a"})", "true"},
      {"is_absolute", R"({"path":"a"})", "false"},
      {"is_absolute", R"({})", nullptr},
      {"resolve_directory", R"({"directory":"nowhere"})", nullptr},
      {"frobnicate", R"({"path":"/a"})", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.op) + " " + c.args);
    auto result = run_path_operation(c.op, Json::parse(c.args), "app.example");
    // A null expectation means the call must fail; the value is not touched then, as there is none
    // to compare.
    if (!c.result) {
      EXPECT_FALSE(result.ok());
      continue;
    }
    ASSERT_TRUE(result.ok()) << result.error();
    // Both sides are compared as JSON values, so a string result is written with its quotes in the
    // table and a boolean without.
    EXPECT_EQ(*result, Json::parse(c.result));
  }
}

TEST(PathOps, AppDirectoriesAreNamedAfterTheIdentifier) {
  auto data = run_path_operation("resolve_directory", Json::parse(R"({"directory":"app_data","path":"x/../y"})"),
                                 "app.example");
  ASSERT_TRUE(data.ok()) << data.error();
  // Only the end is checked, because the folder before it differs between users and machines.
  // "x/../y" must have collapsed to "y".
  EXPECT_TRUE(data->get<std::string>().ends_with("/app.example/y")) << *data;
}

TEST(PathOps, ResolvingAgainstAWorkingFolderThatWasRemovedIsAnError) {
  const fs::path before = fs::current_path();
  const fs::path gone = fs::temp_directory_path() / ("pictrail-gone-" + std::to_string(::getpid()));
  fs::create_directories(gone);
  fs::current_path(gone);
  // Linux lets an empty folder be removed while a process still works in it; from here on the
  // working folder can't be determined.
  fs::remove(gone);
  auto relative = run_path_operation("resolve", Json::parse(R"({"paths":["shoots","a.cr3"]})"), "app.example");
  auto absolute = run_path_operation("resolve", Json::parse(R"({"paths":["shoots","/photos/a.cr3"]})"), "app.example");
  // Go back before any check: a failed ASSERT leaves the test at once and would strand later tests
  // in the removed folder.
  fs::current_path(before);
  EXPECT_EQ(relative.error().rfind("no working folder to resolve \"shoots/a.cr3\" against: ", 0), 0u)
      << relative.error();
  ASSERT_TRUE(absolute.ok()) << absolute.error();
  // An absolute part discards what stands before it, so no working folder is needed and the call
  // succeeds.
  EXPECT_EQ(*absolute, "/photos/a.cr3");
}

}  // namespace
}  // namespace pictrail::shell
