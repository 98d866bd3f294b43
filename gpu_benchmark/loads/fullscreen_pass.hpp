#pragma once
// One full-screen quad with a fragment shader of the caller's: the body of
// the fractal, ALU and hotspot tests and a unit of the stress test.
#include <array>
#include <initializer_list>
#include <string_view>
#include <variant>

#include "render/gl_objects.hpp"

namespace orv {

// A named uniform value for FullscreenPass::draw.
struct Uniform {
  const char* name;
  std::variant<int, float, std::array<float, 2>, std::array<float, 3>, std::array<float, 4>> value;
};

class FullscreenPass {
 public:
  // Builds the program (the pass-through vertex shader and `frag`), the
  // four-vertex buffer and its vertex array in the current context.
  explicit FullscreenPass(std::string_view frag);

  // Sets the named uniforms the program has (names it lacks are skipped:
  // the compiler drops unused uniforms) and draws the strip into the bound
  // framebuffer with the current viewport.
  void draw(std::initializer_list<Uniform> uniforms) const;
  void release() noexcept;

  // Declared in the order that makes destruction release the vertex array,
  // then the buffer, then the program.
  Program prog;
  Buffer vbo;
  VertexArray vao;
};

}  // namespace orv
