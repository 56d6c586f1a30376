/*
 * Tests the memory budget on its own and through the preview renderer. Blocking requests run on
 * other threads, and the tests poll waiting() to know that a request is queued before they go on,
 * so the order of events does not depend on timing. The last test draws on the process-wide budget
 * and expects it to be unused otherwise.
 */
#include "engine/decode_memory.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "base/testing/test_folder.h"
#include "engine/preview.h"
#include "fixture_gen/fixtures.h"

namespace pictrail::engine {
namespace {

using namespace std::chrono_literals;

// Waits, without a time limit of its own (the test runner has one), until `done` holds.
template <class F>
void eventually(F done) {
  while (!done()) std::this_thread::sleep_for(1ms);
}

TEST(DecodeMemory, DecodesWaitTheirTurnAndOneLargerThanTheBudgetIsRefused) {
  DecodeMemory memory(100 << 20);
  EXPECT_EQ(memory.reserve(101 << 20).error(), "needs 101 MiB to decode, more than the 100 MiB that decodes may hold");

  auto first = memory.reserve(60 << 20);
  ASSERT_TRUE(first.ok());
  // 50 MiB does not fit beside the first; 10 would, but waits behind the 50 that asked before it.
  auto fifty = std::async(std::launch::async, [&] { return memory.reserve(50 << 20); });
  // The second request starts only once the first has its ticket; otherwise their order would be
  // left to chance.
  eventually([&] { return memory.waiting() == 1; });
  auto ten = std::async(std::launch::async, [&] { return memory.reserve(10 << 20); });
  eventually([&] { return memory.waiting() == 2; });
  EXPECT_EQ(memory.held(), uint64_t{60} << 20);

  *first = DecodeMemory::Lease();  // given back
  // With the 60 MiB back, 50 and 10 fit together, so both requests finish and 60 MiB are held
  // again.
  auto fifty_lease = fifty.get();
  auto ten_lease = ten.get();
  ASSERT_TRUE(fifty_lease.ok() && ten_lease.ok());
  EXPECT_EQ(memory.held(), uint64_t{60} << 20);
  fifty_lease = DecodeMemory::Lease();
  EXPECT_EQ(memory.held(), uint64_t{10} << 20);
}

TEST(DecodeMemory, TellsItsListenersWhenDecodesHoldMore) {
  DecodeMemory memory(100);
  std::vector<uint64_t> told;
  auto listening = memory.on_growth([&](uint64_t held) { told.push_back(held); });
  auto a = memory.reserve(30);
  auto b = memory.reserve(20);
  listening.reset();
  auto c = memory.reserve(10);
  // Each call gets the new total, not the increase: 30, then 30 + 20 = 50. The third lease came
  // after the handle was dropped.
  EXPECT_EQ(told, (std::vector<uint64_t>{30, 50}));
}

TEST(DecodeMemory, ProgressiveJpegsTakeTheirCoefficientsFromTheProcessBudget) {
  TestFolder folder;
  CatalogEntry bomb;
  bomb.path = folder.write("bomb.jpg", "");
  ASSERT_TRUE(fixtures::write_file(bomb.path, fixtures::progressive_flat_jpeg(14000, 14000)).ok());
  // 14000 x 14000 pixels at 1.5 samples each and 2 bytes a sample make 588,000,000 bytes, which is
  // 560.8 MiB, rounded up to 561.
  EXPECT_EQ(render_preview(bomb, k_display_spec).error(),
            "jpeg decode: a picture in several scans needs 561 MiB to decode, more than the 384 MiB that decodes "
            "may hold");

  CatalogEntry photo;
  photo.path = folder.write("photo.jpg", "");
  ASSERT_TRUE(fixtures::write_file(photo.path, fixtures::progressive_flat_jpeg(3000, 2000)).ok());
  DecodeMemory& memory = DecodeMemory::process();
  // While other decodes hold nearly all of the budget, this one waits for its 18 MiB.
  auto others = memory.reserve(memory.budget() - (10 << 20));
  ASSERT_TRUE(others.ok());
  auto preview = std::async(std::launch::async, [&] { return render_preview(photo, k_display_spec); });
  eventually([&] { return memory.waiting() == 1; });
  *others = DecodeMemory::Lease();
  auto rendered = preview.get();
  ASSERT_TRUE(rendered.ok()) << rendered.error();
  EXPECT_EQ(rendered->pixels->width, 1600u);
  // The decode's lease must be gone by the time the preview is returned.
  EXPECT_EQ(memory.held(), 0u);
}

}  // namespace
}  // namespace pictrail::engine
