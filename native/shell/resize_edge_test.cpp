/*
 * Probes a window of 1240 by 820 with the default border and corner sizes, just inside and just
 * outside the limits.
 */
#include "shell/resize_edge.h"

#include <gtest/gtest.h>

namespace pictrail::shell {
namespace {

TEST(ResizeEdge, EdgesCornersAndInside) {
  struct Case {
    double x, y;
    ResizeEdge edge;
  } cases[] = {
      {600, 400, ResizeEdge::none},     {600, 0, ResizeEdge::north},         {600, 4.9, ResizeEdge::north},
      {600, 5, ResizeEdge::none},       {600, 819, ResizeEdge::south},       {600, 815, ResizeEdge::south},
      {600, 814.9, ResizeEdge::none},   {0, 400, ResizeEdge::west},          {1239, 400, ResizeEdge::east},
      {0, 0, ResizeEdge::north_west},   {15, 2, ResizeEdge::north_west},     {16, 2, ResizeEdge::north},
      {2, 15, ResizeEdge::north_west},  {1239, 0, ResizeEdge::north_east},   {1230, 3, ResizeEdge::north_east},
      {0, 819, ResizeEdge::south_west}, {1239, 819, ResizeEdge::south_east}, {1239, 810, ResizeEdge::south_east},
      {-1, 400, ResizeEdge::none},      {1240, 400, ResizeEdge::none},       {600, 820, ResizeEdge::none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    // The far bands start at 1235 and 815 for sides, at 1224 and 804 for corners. So y = 815 is
    // south and 814.9 is none, and 820 is none again because it lies outside the window.
    EXPECT_EQ(resize_edge_at(c.x, c.y, 1240, 820), c.edge);
  }
}

}  // namespace
}  // namespace pictrail::shell
