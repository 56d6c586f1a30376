/*
 * Provides the memory behind pixel buffers and the operations that make a new picture from an
 * existing one. Outputs start uninitialised, so each operation has to write every byte of its
 * result. Flips and turns that move single pixels go through by_pixel_size, which turns the
 * run-time layout into a compile-time pixel size for the copying loops; crops and vertical flips
 * copy whole rows instead. Rows have no padding, which lets some loops treat a picture as one run
 * of pixels.
 */
#include "engine/image.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "engine/internal/large_blocks.h"

namespace pictrail::engine {

namespace detail {

void* allocate_pixels(size_t bytes) {
  if (!internal::is_large_block(bytes)) return ::operator new(bytes);
  // A refused mapping is turned into the same exception that operator new throws, so the vector
  // sees one kind of failure for both sources.
  void* p = internal::map_large_block(bytes, internal::BlockUse::picture);
  if (!p) throw std::bad_alloc();
  return p;
}

void free_pixels(void* p, size_t bytes) noexcept {
  if (!p) return;
  // The source of a block is not recorded but worked out again from its size, so bytes must be the
  // count given to allocate_pixels. Otherwise a mapped block could reach operator delete, or the
  // reverse.
  if (internal::is_large_block(bytes)) {
    internal::unmap_large_block(p, bytes);
  } else {
    ::operator delete(p);
  }
}

}  // namespace detail

std::string_view layout_name(PixelLayout layout) {
  switch (layout) {
    case PixelLayout::gray8:
      return "gray8";
    case PixelLayout::rgb8:
      return "rgb8";
  }
  return "unknown";
}

Image::Image(uint32_t w, uint32_t h, PixelLayout l) : width(w), height(h), layout(l) {
  // Widening w first keeps the product out of 32-bit arithmetic: 40000 x 40000 RGB needs 4.8
  // billion bytes, more than uint32_t holds.
  pixels.resize(size_t{w} * h * bytes_per_pixel(l));
}

Image filled_image(uint32_t width, uint32_t height, PixelLayout layout, uint8_t value) {
  Image image(width, height, layout);
  std::memset(image.pixels.data(), value, image.pixels.size());
  return image;
}

Image to_rgb8(const Image& image) {
  if (image.layout == PixelLayout::rgb8) return image;
  Image out(image.width, image.height, PixelLayout::rgb8);
  const size_t n = size_t{image.width} * image.height;
  const uint8_t* s = image.pixels.data();
  uint8_t* d = out.pixels.data();
  for (size_t i = 0; i < n; ++i) d[3 * i] = d[3 * i + 1] = d[3 * i + 2] = s[i];
  return out;
}

Image to_rgb8(Image&& image) {
  if (image.layout == PixelLayout::rgb8) return std::move(image);
  // A grey buffer has a third of the bytes needed, so it cannot be reused and the copying overload
  // builds a new one.
  return to_rgb8(static_cast<const Image&>(image));
}

Image crop(const Image& image, uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
  // The origin is clamped before the subtractions below, which would otherwise wrap around for a
  // start beyond the edge. In a 3 x 2 picture, a 10 x 10 crop at (2, 1) becomes 1 x 1, and one at
  // (5, 5) becomes 0 x 0.
  const uint32_t x0 = std::min(x, image.width);
  const uint32_t y0 = std::min(y, image.height);
  const uint32_t w = std::min<uint64_t>(width, image.width - x0);
  const uint32_t h = std::min<uint64_t>(height, image.height - y0);
  Image out(w, h, image.layout);
  const size_t bpp = bytes_per_pixel(image.layout);
  for (uint32_t r = 0; r < h; ++r) std::memcpy(out.row(r), image.row(y0 + r) + x0 * bpp, out.stride());
  return out;
}

namespace {

// Copies pixels of `Bpp` bytes; the loops below work on whole pixels through this.
template <size_t Bpp>
inline void copy_pixel(uint8_t* d, const uint8_t* s) {
  std::memcpy(d, s, Bpp);
}

template <size_t Bpp>
void flip_rows(const Image& src, Image& dst) {
  const uint32_t w = src.width;
  for (uint32_t y = 0; y < src.height; ++y) {
    const uint8_t* s = src.row(y);
    uint8_t* d = dst.row(y);
    // Whole pixels are reversed rather than bytes, so R, G and B keep their order.
    for (uint32_t x = 0; x < w; ++x) copy_pixel<Bpp>(d + (w - 1 - x) * Bpp, s + x * Bpp);
  }
}

// Writes src's pixel (x, y) to dst's (y, x) when `clockwise` is false, or to (H - 1 - y, x) when it is
// true (a turn by 90 degrees); with `mirror` the result is also flipped top to bottom, which turns the
// transpose into a turn by 270 degrees. Works in tiles so that both pictures are walked cache-friendly.
template <size_t Bpp>
void turn_quarter(const Image& src, Image& dst, bool clockwise, bool mirror) {
  // The tile ends are clipped to the picture, so sizes need not be multiples of 64: a width of 131
  // gives tiles starting at 0, 64 and 128, the last 3 pixels wide.
  constexpr uint32_t k_tile = 64;
  const uint32_t w = src.width;
  const uint32_t h = src.height;
  for (uint32_t ty = 0; ty < h; ty += k_tile) {
    const uint32_t ye = std::min(h, ty + k_tile);
    for (uint32_t tx = 0; tx < w; tx += k_tile) {
      const uint32_t xe = std::min(w, tx + k_tile);
      for (uint32_t y = ty; y < ye; ++y) {
        const uint8_t* s = src.row(y);
        // dst must be h wide and w high. In a 3 x 2 picture, pixel (2, 0) goes to (1, 2) for the
        // clockwise turn and to (0, 0) for the mirrored transpose.
        const uint32_t dx = clockwise ? h - 1 - y : y;
        for (uint32_t x = tx; x < xe; ++x) {
          const uint32_t dy = mirror ? w - 1 - x : x;
          copy_pixel<Bpp>(dst.row(dy) + size_t{dx} * Bpp, s + size_t{x} * Bpp);
        }
      }
    }
  }
}

// Passes the size as an integral_constant, whose value is part of its type, so that a generic
// lambda can use its parameter as a template argument.
template <class F>
void by_pixel_size(PixelLayout layout, F&& f) {
  if (layout == PixelLayout::gray8) {
    f(std::integral_constant<size_t, 1>{});
  } else {
    f(std::integral_constant<size_t, 3>{});
  }
}

}  // namespace

Image flip_horizontal(const Image& image) {
  Image out(image.width, image.height, image.layout);
  by_pixel_size(image.layout, [&](auto bpp) { flip_rows<bpp>(image, out); });
  return out;
}

Image flip_vertical(const Image& image) {
  Image out(image.width, image.height, image.layout);
  // Left and right stay as they are, so whole rows can be copied whatever the layout.
  for (uint32_t y = 0; y < image.height; ++y) std::memcpy(out.row(image.height - 1 - y), image.row(y), image.stride());
  return out;
}

Image rotate_90(const Image& image) {
  Image out(image.height, image.width, image.layout);
  by_pixel_size(image.layout, [&](auto bpp) { turn_quarter<bpp>(image, out, true, false); });
  return out;
}

Image rotate_180(const Image& image) {
  Image out(image.width, image.height, image.layout);
  const size_t n = size_t{image.width} * image.height;
  by_pixel_size(image.layout, [&](auto bpp) {
    const uint8_t* s = image.pixels.data();
    uint8_t* d = out.pixels.data();
    // A half turn reverses the pixel sequence: in a 3 x 2 picture, index 1, which is (1, 0), goes
    // to index 4, which is (1, 1).
    for (size_t i = 0; i < n; ++i) copy_pixel<bpp>(d + (n - 1 - i) * bpp, s + i * bpp);
  });
  return out;
}

Image rotate_270(const Image& image) {
  // (x, y) -> (y, W - 1 - x): the transpose (x, y) -> (y, x) flipped top to bottom.
  Image out(image.height, image.width, image.layout);
  by_pixel_size(image.layout, [&](auto bpp) { turn_quarter<bpp>(image, out, false, true); });
  return out;
}

}  // namespace pictrail::engine
