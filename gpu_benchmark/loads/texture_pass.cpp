/*
 * Uploads a block of seeded random texels once, then draws it as instanced full-screen quads. The
 * default constructor generates the words and delegates to the span constructor, which makes the
 * texture, program, quad buffer and vertex array in that order. draw needs all of that done and
 * leaves the texture and program bound.
 */
#include "loads/texture_pass.hpp"

#include <cstdint>
#include <random>
#include <stdexcept>
#include <vector>

#include "orv_loads_embedded.hpp"

namespace orv {

std::vector<std::uint32_t> TexturePass::contents() {
  std::vector<std::uint32_t> bytes(static_cast<std::size_t>(SIZE) * SIZE);  // 4 bytes a texel
  std::mt19937 rng(1);
  for (auto& w : bytes) w = static_cast<std::uint32_t>(rng());
  return bytes;
}

// The temporary vector outlives the delegated constructor's upload, then its 64 MiB (4096 x 4096 x
// 4 bytes) are freed.
TexturePass::TexturePass() : TexturePass(contents()) {}

TexturePass::TexturePass(std::span<const std::uint32_t> texels) {
  // The upload reads SIZE x SIZE words whatever the span holds, so a shorter one would be read
  // past its end.
  if (texels.size() != static_cast<std::size_t>(SIZE) * SIZE)
    throw std::invalid_argument("textura fora do tamanho");
  // Empties errors left by earlier calls, so the check after the upload does not blame this
  // texture for them.
  while (glGetError() != GL_NO_ERROR) {
  }
  tex = Texture::create();
  glBindTexture(GL_TEXTURE_2D, tex.id());
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, SIZE, SIZE, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
  throw_on_gl_error("Falha ao criar a textura de 4096x4096");
  // The default minifying filter needs mipmaps; with level 0 alone the texture would be
  // incomplete.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  glBindTexture(GL_TEXTURE_2D, 0);

  prog = Program::build(loads_glsl::tex_vs_glsl, loads_glsl::tex_fs_glsl);
  prog.use();
  prog.set("tex", 0);
  glUseProgram(0);
  const float quad[8] = {-1, -1, 1, -1, -1, 1, 1, 1};
  vbo = Buffer::create(GL_ARRAY_BUFFER, sizeof quad, quad);
  vao = VertexArray::create();
  glBindVertexArray(vao.id());
  GLint loc = glGetAttribLocation(prog.id(), "in_pos");
  if (loc < 0) throw std::runtime_error("atributo 'in_pos' ausente no shader de textura");
  glEnableVertexAttribArray(static_cast<GLuint>(loc));
  glVertexAttribPointer(static_cast<GLuint>(loc), 2, GL_FLOAT, GL_FALSE, 0, nullptr);
  glBindVertexArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void TexturePass::draw(double t) const {
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, tex.id());
  prog.use();
  prog.set("t", static_cast<float>(t));
  glBindVertexArray(vao.id());
  glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, LAYERS);
  glBindVertexArray(0);
}

// The qualifier is needed because the member's name hides the free function here.
void TexturePass::release() noexcept { orv::release(vao, vbo, prog, tex); }

}  // namespace orv
