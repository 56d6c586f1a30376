// Sharpness: the population variance of the 4-neighbour Laplacian over an 8-bit luma image.
//
// Neighbours are mirrored at the borders without repeating the edge pixel (the left neighbour of column 0
// is column 1); in an image one pixel wide or high the missing neighbours are the pixel itself. Sums run in
// row-major order in double precision. An empty image has sharpness 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/image.h"

namespace pictrail::engine {

// `luma` holds width x height values, row by row.
double laplacian_variance(std::span<const uint8_t> luma, uint32_t width, uint32_t height);

// The same over a gray8 image (the luma of a working copy).
double laplacian_variance(const Image& luma);

// The same over the luma (the engine's Rec. 709 conversion) of an RGB region of width x height pixels whose
// rows start `stride` bytes apart: a face crop, measured in one pass without keeping its luma.
double laplacian_variance_of_rgb(const uint8_t* rgb, size_t stride, uint32_t width, uint32_t height);

}  // namespace pictrail::engine
