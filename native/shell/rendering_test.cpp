/*
 * Checks how the user's wish and the GL renderer string combine into one choice, with fixed
 * strings so that no GL context is needed. The first test gives no wish and varies the renderer;
 * the second varies the wish over one software and one hardware renderer. Name parsing and
 * software detection are covered through that choice.
 */
#include "shell/rendering.h"

#include <gtest/gtest.h>

namespace pictrail::shell {
namespace {

TEST(Rendering, SoftwareRenderersDrawOnTheCpu) {
  struct Case {
    const char* renderer;
    Rendering expected;
  };
  // The ANGLE and zink strings carry the software marker in the middle, so matching only the start
  // would miss them. The Radeon string mentions LLVM and still gets the GPU, since LLVM alone is
  // no marker.
  const Case cases[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", Rendering::cpu},
      {"LLVMPIPE (LLVM 19.1.7, 128 bits)", Rendering::cpu},
      {"softpipe", Rendering::cpu},
      {"Software Rasterizer", Rendering::cpu},
      {"Mesa X11 swrast", Rendering::cpu},
      {"Google SwiftShader", Rendering::cpu},
      {"ANGLE (Google, Vulkan 1.3.0 (SwiftShader Device (Subzero) (0x0000C0DE)), SwiftShader driver)", Rendering::cpu},
      {"Microsoft Basic Render Driver", Rendering::cpu},
      {"GDI Generic", Rendering::cpu},
      {"zink Vulkan 1.3(llvmpipe (LLVM 15.0.6, 256 bits) (MESA_LLVMPIPE))", Rendering::cpu},
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", Rendering::gpu},
      {"AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-18-amd64)", Rendering::gpu},
      {"NVIDIA GeForce RTX 3060/PCIe/SSE2", Rendering::gpu},
      {"virgl (AMD Radeon Graphics)", Rendering::gpu},
      {"Apple M2", Rendering::gpu},
      // No GL context at all: nothing to composite with.
      {"", Rendering::cpu},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.renderer);
    EXPECT_EQ(choose_rendering(std::nullopt, std::string(c.renderer)), c.expected);
  }
  EXPECT_EQ(choose_rendering(std::nullopt, std::nullopt), Rendering::cpu);
}

TEST(Rendering, TheUsersChoiceWinsWhenItIsOne) {
  const std::optional<std::string> software = "llvmpipe (LLVM 15.0.6, 256 bits)";
  const std::optional<std::string> hardware = "Mesa Intel(R) UHD Graphics 620 (KBL GT2)";
  EXPECT_EQ(choose_rendering("gpu", software), Rendering::gpu);
  // The wish is looked at first, so it holds even when no renderer is known.
  EXPECT_EQ(choose_rendering("GPU", std::nullopt), Rendering::gpu);
  EXPECT_EQ(choose_rendering("cpu", hardware), Rendering::cpu);
  EXPECT_EQ(choose_rendering("Cpu", hardware), Rendering::cpu);
  // Anything else leaves the choice to the probe.
  for (const char* other : {"", "auto", "gl", "cpu "}) {
    SCOPED_TRACE(other);
    // "cpu " counts as no wish because the trailing blank is not trimmed, so the hardware renderer
    // still gets the GPU.
    EXPECT_EQ(choose_rendering(other, hardware), Rendering::gpu);
    EXPECT_EQ(choose_rendering(other, software), Rendering::cpu);
  }
}

}  // namespace
}  // namespace pictrail::shell
