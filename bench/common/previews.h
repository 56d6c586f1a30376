// Display previews for the analysis benchmarks: the face fixture photos, the same photos turned on their
// side and upside down (where the detector mostly finds nothing), and a few synthetic scenes without faces,
// each scaled with Lanczos3 so that its long edge is 1600, as the preview cache renders them.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../bench_timing.h"
#include "engine/image.h"
#include "engine/jpeg_codec.h"
#include "engine/resample.h"

namespace pictrail::bench {

using engine::Image;

struct Preview {
  std::string name;
  Image image;
};

inline Image synthetic_scene(uint32_t seed) {
  // Smooth gradients under a few hundred soft-edged discs and grain: texture everywhere, no faces.
  Image image(1600, 1067, engine::PixelLayout::rgb8);
  uint32_t state = seed * 2654435761u + 1;
  auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  };
  struct Disc {
    float x, y, r;
    uint8_t c[3];
  };
  std::vector<Disc> discs(300);
  for (auto& d : discs) {
    d = {float(next() % 1600),
         float(next() % 1067),
         float(5 + next() % 120),
         {uint8_t(next()), uint8_t(next()), uint8_t(next())}};
  }
  for (uint32_t y = 0; y < image.height; ++y) {
    uint8_t* row = image.row(y);
    for (uint32_t x = 0; x < image.width; ++x) {
      int c[3] = {int(x * 255 / 1600), int(y * 255 / 1067), int((x + y) * 255 / 2667)};
      for (const auto& d : discs) {
        const float dx = x - d.x, dy = y - d.y;
        if (dx * dx + dy * dy < d.r * d.r) {
          for (int k = 0; k < 3; ++k) c[k] = (c[k] + d.c[k]) / 2;
          break;
        }
      }
      for (int k = 0; k < 3; ++k) row[3 * x + k] = uint8_t(std::clamp(c[k] + int(next() % 17) - 8, 0, 255));
    }
  }
  return image;
}

inline std::vector<Preview> display_previews() {
  const std::string dir = std::string(PICTRAIL_FIXTURES_DIR) + "/faces/";
  const char* photos[] = {"biden_7mpx.jpg",     "city_portrait.jpg", "model_face.jpg",
                          "woman_portrait.jpg", "obama_family.jpg",  "classroom_in_tanzania.jpg",
                          "waaah.jpg",          "messi5.jpg",        "closed_eyes.jpg",
                          "squinting.jpg"};
  engine::Resampler resampler;
  std::vector<Preview> out;
  auto add = [&](std::string name, const Image& source) {
    const engine::Size size = engine::fit_long_edge(source.width, source.height, 1600);
    auto scaled = resampler.resize(source, size.width, size.height, engine::Filter::lanczos3);
    if (!scaled.ok()) {
      std::fprintf(stderr, "resize %s: %s\n", name.c_str(), scaled.error().c_str());
      std::exit(1);
    }
    out.push_back({std::move(name), std::move(*scaled)});
  };
  for (const char* name : photos) {
    auto photo = engine::decode_jpeg_file(dir + name);
    if (!photo.ok()) {
      std::fprintf(stderr, "decode %s: %s\n", name, photo.error().c_str());
      std::exit(1);
    }
    const Image rgb = engine::to_rgb8(std::move(*photo));
    add(name, rgb);
    add(std::string(name) + " on its side", engine::rotate_90(rgb));
    add(std::string(name) + " upside down", engine::flip_vertical(rgb));
  }
  for (uint32_t seed = 1; seed <= 5; ++seed) add("scene " + std::to_string(seed), synthetic_scene(seed));
  return out;
}

}  // namespace pictrail::bench
