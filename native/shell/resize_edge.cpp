/*
 * Sorts a pointer position into a resize zone by comparing it with bands along the window's sides.
 */
#include "shell/resize_edge.h"

namespace pictrail::shell {

ResizeEdge resize_edge_at(double x, double y, int width, int height, int border, int corner) {
  if (x < 0 || y < 0 || x >= width || y >= height) return ResizeEdge::none;
  bool left = x < border, right = x >= width - border;
  bool top = y < border, bottom = y >= height - border;
  bool near_left = x < corner, near_right = x >= width - corner;
  bool near_top = y < corner, near_bottom = y >= height - corner;
  // Corners go before sides because their points lie in a side's band too: with border 5 and
  // corner 16, (15, 2) is north_west, while (16, 2) falls through to north.
  if ((top && near_left) || (left && near_top)) return ResizeEdge::north_west;
  if ((top && near_right) || (right && near_top)) return ResizeEdge::north_east;
  if ((bottom && near_left) || (left && near_bottom)) return ResizeEdge::south_west;
  if ((bottom && near_right) || (right && near_bottom)) return ResizeEdge::south_east;
  if (top) return ResizeEdge::north;
  if (bottom) return ResizeEdge::south;
  if (left) return ResizeEdge::west;
  if (right) return ResizeEdge::east;
  return ResizeEdge::none;
}

}  // namespace pictrail::shell
