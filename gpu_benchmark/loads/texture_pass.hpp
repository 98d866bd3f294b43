#pragma once
// The textured fill-rate pass: a 4096 x 4096 RGBA8 texture of random bytes
// sampled by sixteen full-screen layers per draw. The texture test runs it
// alone; the stress test runs it as one of its units.
#include <cstdint>
#include <span>
#include <vector>

#include "render/gl_objects.hpp"

namespace orv {

class TexturePass {
 public:
  static constexpr int SIZE = 4096;
  static constexpr int LAYERS = 16;

  // The random contents (generator seeded with 1), one word a texel: pure
  // processor work, which a caller may do on another thread.
  static std::vector<std::uint32_t> contents();
  // Generates the contents, uploads them and frees the host copy; builds
  // the program and quad.
  TexturePass();
  // The same with contents made beforehand (SIZE x SIZE words).
  explicit TexturePass(std::span<const std::uint32_t> texels);

  // Binds the texture to unit 0, sets `t` and draws the sixteen layers
  // into the bound framebuffer with the current viewport.
  void draw(double t) const;
  void release() noexcept;

  // Declared so that destruction releases the vertex array, buffer,
  // program and then the texture.
  Texture tex;
  Program prog;
  Buffer vbo;
  VertexArray vao;
};

}  // namespace orv
