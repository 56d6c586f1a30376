// Image: an 8-bit picture in memory: width, height, a pixel layout and the pixel bytes, rows top to bottom,
// each row directly after the previous one (no padding). Plain data: copies copy the pixels; share a picture
// between threads through std::shared_ptr<const Image>.
//
// Also the few whole-picture operations the engine needs: conversion to RGB, crops, flips and rotations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

namespace pictrail::engine {

enum class PixelLayout : uint8_t {
  gray8,  // 1 byte per pixel
  rgb8,   // 3 bytes per pixel: R, G, B
};

constexpr uint32_t bytes_per_pixel(PixelLayout layout) {
  switch (layout) {
    case PixelLayout::gray8:
      return 1;
    case PixelLayout::rgb8:
      return 3;
  }
  return 1;
}

std::string_view layout_name(PixelLayout layout);  // "gray8", "rgb8"

// The largest picture the engine decodes or allocates, in pixels (200 megapixels, 600 MB as RGB). Decoders
// check a file's declared size against it before allocating anything, so a header that claims an enormous
// size costs nothing. No camera of today comes near it.
inline constexpr uint64_t k_max_image_pixels = 200'000'000;

namespace detail {
// Pixel memory: large blocks are mapped from the system and returned to it when freed, so that a cache
// that drops previews really gives the memory back (the general allocator would keep it in per-thread
// pools, half empty), and small ones come from the general allocator.
void* allocate_pixels(size_t bytes);
void free_pixels(void* p, size_t bytes) noexcept;
}  // namespace detail

// A vector allocator for pixels. It leaves new elements uninitialised: decoders and resamplers overwrite
// every byte, and zero-filling tens of megabytes first would cost a whole extra pass over memory.
template <class T>
struct UninitialisedAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UninitialisedAllocator<U>;
  };
  UninitialisedAllocator() = default;
  template <class U>
  UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}  // NOLINT: allocator conversion
  T* allocate(size_t n) { return static_cast<T*>(detail::allocate_pixels(n * sizeof(T))); }
  void deallocate(T* p, size_t n) noexcept { detail::free_pixels(p, n * sizeof(T)); }
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

using PixelBuffer = std::vector<uint8_t, UninitialisedAllocator<uint8_t>>;

struct Size {
  uint32_t width = 0;
  uint32_t height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

struct Image {
  uint32_t width = 0;
  uint32_t height = 0;
  PixelLayout layout = PixelLayout::rgb8;
  PixelBuffer pixels;  // height rows of width * bytes_per_pixel(layout) bytes

  Image() = default;
  // A picture of the given size whose pixel bytes are NOT initialised: the caller writes every one.
  // Callers check sizes that come from files against k_max_image_pixels first.
  Image(uint32_t width, uint32_t height, PixelLayout layout);

  size_t stride() const { return size_t{width} * bytes_per_pixel(layout); }  // bytes per row
  bool empty() const { return width == 0 || height == 0; }
  uint8_t* row(uint32_t y) { return pixels.data() + y * stride(); }
  const uint8_t* row(uint32_t y) const { return pixels.data() + y * stride(); }
};

// A picture of the given size with every byte set to `value`.
Image filled_image(uint32_t width, uint32_t height, PixelLayout layout, uint8_t value);

// The picture in 8-bit RGB: grey is copied into the three channels. An RGB picture is returned as a copy.
Image to_rgb8(const Image& image);
Image to_rgb8(Image&& image);  // no copy when already RGB

// The part of the picture inside the rectangle, cut at the picture's edges (possibly empty).
Image crop(const Image& image, uint32_t x, uint32_t y, uint32_t width, uint32_t height);

// Mirror images and quarter turns. A turn by 90 degrees clockwise moves the pixel at (x, y) of a W x H
// picture to (H - 1 - y, x) of an H x W picture; by 270 degrees to (y, W - 1 - x).
Image flip_horizontal(const Image& image);  // (x, y) -> (W - 1 - x, y)
Image flip_vertical(const Image& image);    // (x, y) -> (x, H - 1 - y)
Image rotate_90(const Image& image);        // clockwise
Image rotate_180(const Image& image);
Image rotate_270(const Image& image);  // clockwise, that is 90 degrees counter-clockwise

}  // namespace pictrail::engine
