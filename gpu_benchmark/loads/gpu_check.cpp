/*
 * Supports loads that check the card's results: hashes byte runs, reads storage buffers back to
 * host memory, fills number tokens into shader sources, and sizes and times the work submitted.
 * Dispatching, timing and read-back all act on the current OpenGL context, and a dispatch uses
 * whatever program and buffers the caller has bound. The timing and read-back helpers block until
 * the GPU is idle.
 */
#include "loads/gpu_check.hpp"

#include <blake2.h>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "core/app.hpp"
#include "render/env.hpp"
#include "orv_loads_embedded.hpp"

namespace orv {

Digest16 digest16(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  blake2b_state st;
  Digest16 out{};
  // The digest length is a parameter of BLAKE2b itself, so these 16 bytes are not the start of a
  // longer digest and compare only with digests made at the same length.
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

std::string fill_tokens(std::string_view src,
                         std::initializer_list<std::pair<std::string_view, std::string>> values) {
  std::string out(src);
  for (const auto& [token, value] : values) {
    // The search resumes after the inserted value, so a value holding its own token cannot loop
    // forever. Tokens later in the list are still replaced inside values inserted earlier.
    for (std::size_t pos = out.find(token); pos != std::string::npos;
         pos = out.find(token, pos + value.size()))
      out.replace(pos, token.size(), value);
  }
  return out;
}

std::string fma_shader_source(int iterations, int out_binding) {
  return fill_tokens(loads_glsl::fma_cs_glsl, {{"%ITER%", std::to_string(iterations)},
                                             {"%OUT_BINDING%", std::to_string(out_binding)}});
}

std::string copy_shader_source(int src_binding, int dst_binding) {
  return fill_tokens(loads_glsl::copy_cs_glsl, {{"%SRC_BINDING%", std::to_string(src_binding)},
                                              {"%DST_BINDING%", std::to_string(dst_binding)}});
}

void dispatch_copy_groups(GLint base_location, std::int64_t groups) {
  // The standard only promises 65535 work-groups per dimension; a 512 MiB
  // copy needs 131072 of 256 invocations.
  static GLint max_x = [] {
    GLint v = 0;
    glGetIntegeri_v(GL_MAX_COMPUTE_WORK_GROUP_COUNT, 0, &v);
    return v > 0 ? v : 65535;
  }();
  for (std::int64_t done = 0; done < groups;) {
    const std::int64_t part = std::min<std::int64_t>(groups - done, max_x);
    // Each part numbers its groups from zero again, so base gives the first invocation of the
    // part. With a limit of 65535, 131072 groups go out as 65535, 65535 and 2, with bases 0,
    // 16776960 and 33553920.
    if (base_location >= 0) glUniform1ui(base_location, static_cast<GLuint>(done * 256));
    glDispatchCompute(static_cast<GLuint>(part), 1, 1);
    done += part;
  }
}

std::int64_t pieces_per_unit(double piece_seconds) {
  // The floor of 1e-9 keeps a zero time from dividing by zero. Pieces of 0.004 s give 25 per unit,
  // 0.5 s rounds to 0 and is raised to 1, and a zero time ends at the 4096 cap.
  const double n = std::round(UNIT_TARGET_SECONDS / std::max(piece_seconds, 1e-9));
  return static_cast<std::int64_t>(std::clamp(n, 1.0, double(MAX_DISPATCHES_PER_UNIT)));
}

double time_unit(const std::function<void()>& queue) {
  glFinish();
  const double t0 = mono();
  queue();
  // Submitting returns before the card is done; without this wait only the queueing would be
  // timed.
  glFinish();
  return mono() - t0;
}

void set_title_suffix(GLFWwindow* window, std::string_view suffix) {
  if (!window) return;
  glfwSetWindowTitle(window, fmt::format("{} - {}", APP_NAME, suffix).c_str());
}

}  // namespace orv
