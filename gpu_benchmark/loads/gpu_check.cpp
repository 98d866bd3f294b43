#include "loads/gpu_check.hpp"

#include <blake2.h>

#include <stdexcept>

namespace orv {

Digest16 digest16(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  blake2b_state st;
  Digest16 out{};
  if (blake2b_init(&st, out.size()) != 0) throw std::runtime_error("blake2b_init falhou");
  blake2b_update(&st, a.data(), a.size());
  if (!b.empty()) blake2b_update(&st, b.data(), b.size());
  blake2b_final(&st, out.data(), out.size());
  return out;
}

void read_storage(GLuint buffer, std::size_t offset, std::size_t bytes,
                  std::vector<std::uint8_t>& out) {
  // Shader writes to storage buffers are incoherent: without this barrier a
  // buffer read may see stale data even after glFinish on some drivers.
  glMemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT | GL_SHADER_STORAGE_BARRIER_BIT);
  glFinish();
  out.resize(bytes);
  glBindBuffer(GL_COPY_READ_BUFFER, buffer);
  glGetBufferSubData(GL_COPY_READ_BUFFER, static_cast<GLintptr>(offset),
                     static_cast<GLsizeiptr>(bytes), out.data());
  glBindBuffer(GL_COPY_READ_BUFFER, 0);
}

}  // namespace orv
