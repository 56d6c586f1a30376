/*
 * Builds a small folder tree under the temporary directory, runs a table of cases through
 * dialog_start_folder, and removes the tree at the end.
 */
#include "shell/dialog_folder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace pictrail::shell {
namespace {

TEST(DialogFolder, LastFoldersParentElsePicturesElseHome) {
  namespace fs = std::filesystem;
  fs::path root = fs::temp_directory_path() /
                  ("dialog-folder-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  // The names "gone" and "no-pictures" are never created, so the rows that use them show a
  // candidate being passed over.
  fs::create_directories(root / "shoots" / "Wedding");
  fs::create_directories(root / "Pictures");
  const std::string shoots = (root / "shoots").string();
  const std::string wedding = (root / "shoots" / "Wedding").string();
  const std::string pictures = (root / "Pictures").string();
  const std::string home = root.string();
  struct Case {
    std::string last, pictures, expected;
  } cases[] = {
      {wedding, pictures, shoots},
      {wedding + "/", pictures, shoots},
      {(root / "shoots" / "gone").string(), pictures, shoots},  // a folder since removed: its parent is there
      {(root / "gone" / "Wedding").string(), pictures, pictures},
      {"shoots/Wedding", pictures, pictures},  // not absolute
      {"", pictures, pictures},
      {"/", pictures, "/"},
      {"", (root / "no-pictures").string(), home},
      {"", "", home},
      {"", "Pictures", home},
  };
  for (const auto& c : cases) {
    // The trace names the inputs of a failing row. EXPECT_EQ rather than ASSERT_EQ lets the
    // remaining rows and the cleanup below still run.
    SCOPED_TRACE(c.last + " | " + c.pictures);
    EXPECT_EQ(dialog_start_folder(c.last, c.pictures, home), c.expected);
  }
  fs::remove_all(root);
}

}  // namespace
}  // namespace pictrail::shell
