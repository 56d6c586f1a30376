// Edge resizing of the undecorated window: which edge or corner a pointer position grabs.
#pragma once

namespace pictrail::shell {

enum class ResizeEdge { none, north, south, east, west, north_west, north_east, south_west, south_east };

// x and y relative to the window's top-left corner, width and height its size, all in logical pixels.
// Positions within `border` of an edge grab it; corners take `border` along both edges, widened to
// `corner` along the edge so that they are easy to hit.
ResizeEdge resize_edge_at(double x, double y, int width, int height, int border = 5, int corner = 16);

}  // namespace pictrail::shell
