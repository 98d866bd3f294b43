#pragma once
// The textured fill-rate pass: a 4096 x 4096 RGBA8 texture of random bytes
// sampled by sixteen full-screen layers per draw. The texture test runs it
// alone; the stress test runs it as one of its units.
#include "render/gl_objects.hpp"

namespace orv {

class TexturePass {
 public:
  static constexpr int SIZE = 4096;
  static constexpr int LAYERS = 16;

  // Generates the random contents (generator seeded with 1), uploads them
  // and frees the host copy at once; builds the program and quad.
  TexturePass();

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
