/*
 * Draws a quad over the whole viewport with a fragment shader supplied by the caller. The
 * constructor builds the program and records the quad's layout in a vertex array; draw then sets
 * the caller's uniforms and issues a single strip.
 */
#include "loads/fullscreen_pass.hpp"

#include <stdexcept>

#include "orv_loads_embedded.hpp"

namespace orv {

FullscreenPass::FullscreenPass(std::string_view frag) {
  prog = Program::build(loads_glsl::vs_full_glsl, frag);
  // As a strip, corners 0-1-2 and 1-2-3 form two triangles that cover clip space from -1 to 1.
  const float quad[8] = {-1, -1, 1, -1, -1, 1, 1, 1};
  vbo = Buffer::create(GL_ARRAY_BUFFER, sizeof quad, quad);
  vao = VertexArray::create();
  glBindVertexArray(vao.id());
  GLint loc = glGetAttribLocation(prog.id(), "in_pos");
  if (loc < 0) throw std::runtime_error("atributo 'in_pos' ausente no shader de tela cheia");
  glEnableVertexAttribArray(static_cast<GLuint>(loc));
  glVertexAttribPointer(static_cast<GLuint>(loc), 2, GL_FLOAT, GL_FALSE, 0, nullptr);
  glBindVertexArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void FullscreenPass::draw(std::initializer_list<Uniform> uniforms) const {
  prog.use();
  for (const Uniform& u : uniforms) {
    std::visit(
        [&](const auto& v) {
          using V = std::decay_t<decltype(v)>;
          // Scalars must be taken out first: std::tuple_size_v does not compile for int or float.
          if constexpr (std::is_same_v<V, int> || std::is_same_v<V, float>) {
            prog.set(u.name, v);
          } else if constexpr (std::tuple_size_v<V> == 2) {
            prog.set(u.name, v[0], v[1]);
          } else if constexpr (std::tuple_size_v<V> == 3) {
            prog.set(u.name, v[0], v[1], v[2]);
          } else {
            prog.set(u.name, v[0], v[1], v[2], v[3]);
          }
        },
        u.value);
  }
  glBindVertexArray(vao.id());
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  glBindVertexArray(0);
}

void FullscreenPass::release() noexcept { orv::release(vao, vbo, prog); }

}  // namespace orv
