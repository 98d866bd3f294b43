// Software rasterisers recognised from the context's strings, and real
// cards (including Mesa drivers that name LLVM, and the D3D12 mapping
// layer on a real card) left alone.
#include <gtest/gtest.h>

#include "session/software_renderer.hpp"

namespace orv {
namespace {

// One set of context strings and the answer expected for it. The three strings are judged
// together: where the renderer is empty or "Unknown", vendor and version still decide.
struct Case {
  const char* renderer;
  const char* vendor;
  const char* version;
  const char* kind;  // nullptr: a graphics card
};

TEST(SoftwareRenderer, KnownRasterisersAndRealCards) {
  // The answer is a fixed name, not the renderer string: "Software Rasterizer" comes back as
  // swrast, and both SwiftShader spellings as SwiftShader. Neither the D3D12 prefix nor the
  // Microsoft vendor is enough, since the GTX 1650 row has both and is a real card. Three empty
  // strings give no answer.
  const Case cases[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", "Mesa", "4.5 (Core Profile) Mesa 22.3.6", "llvmpipe"},
      {"softpipe", "Mesa", "3.3 (Core Profile) Mesa 22.3.6", "softpipe"},
      {"Mesa DRI swrast", "Mesa Project", "2.1 Mesa 10.1.3", "swrast"},
      {"Software Rasterizer", "Mesa Project", "2.1 Mesa 9.0", "swrast"},
      {"GDI Generic", "Microsoft Corporation", "1.1.0", "GDI Generic"},
      {"D3D12 (Microsoft Basic Render Driver)", "Microsoft Corporation", "4.2 (Compatibility Profile) Mesa 23.1",
       "Microsoft Basic Render Driver"},
      {"Google SwiftShader", "Google Inc.", "4.5 SwiftShader 5.0", "SwiftShader"},
      {"ANGLE (Google, Vulkan 1.3.0 (SwiftShader Device (Subzero)), SwiftShader driver)", "Google Inc. (Google)",
       "OpenGL ES 3.0", "SwiftShader"},
      // Windows' own 1.1 context, known only by its maker and version.
      {"", "Microsoft Corporation", "1.1.0", "GDI Generic"},
      {"Unknown", "Microsoft Corporation", "1.1", "GDI Generic"},
      {"AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", "AMD",
       "4.6 (Core Profile) Mesa 22.3.6", nullptr},
      {"NVIDIA GeForce RTX 3060/PCIe/SSE2", "NVIDIA Corporation", "4.6.0 NVIDIA 535.104.05", nullptr},
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", "Intel", "4.6 (Core Profile) Mesa 22.3.6", nullptr},
      {"D3D12 (NVIDIA GeForce GTX 1650)", "Microsoft Corporation", "3.3 (Core Profile) Mesa 23.1", nullptr},
      {"", "", "", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.renderer) + " | " + c.vendor + " | " + c.version);
    auto kind = software_renderer(c.renderer, c.vendor, c.version);
    if (c.kind) {
      // Asserted because the next line dereferences the optional.
      ASSERT_TRUE(kind);
      EXPECT_EQ(*kind, c.kind);
    } else {
      EXPECT_FALSE(kind);
    }
  }
}

TEST(SoftwareRenderer, NoticeNamesTheRendererAndWhatToDo) {
  const std::string n = software_renderer_notice("llvmpipe (LLVM 15.0.6, 256 bits)");
  // rfind with position 0 can match only at the very start, so this is a prefix check.
  EXPECT_EQ(n.rfind("Renderização por software: a placa de vídeo não foi testada.", 0), 0u);
  EXPECT_NE(n.find("\"llvmpipe (LLVM 15.0.6, 256 bits)\""), std::string::npos);
  // The advice must follow a blank line. Only its opening words are compared, so the rest of the
  // sentence may change without touching this test.
  const auto cut = n.find("\n\nO que fazer: instale ou repare o driver da placa de vídeo");
  EXPECT_NE(cut, std::string::npos);
}

}  // namespace
}  // namespace orv
