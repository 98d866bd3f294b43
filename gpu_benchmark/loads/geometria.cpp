// Hundreds of thousands of small spinning triangles: vertex processing load.
#include <fmt/format.h>

#include <limits>
#include <random>
#include <stdexcept>
#include <vector>

#include "loads/loads.hpp"
#include "orv_loads_embedded.hpp"
#include "render/frame_loop.hpp"
#include "render/verify.hpp"

namespace orv {

namespace {

// Three records per triangle (centre, corner, seed: five floats each).
std::vector<float> triangle_vertices(std::int64_t n) {
  std::mt19937 rng(2);
  std::uniform_real_distribution<double> pos(-1.0, 1.0), unit(0.0, 1.0);
  std::vector<float> centres(static_cast<std::size_t>(n) * 2), seeds(static_cast<std::size_t>(n));
  for (auto& c : centres) c = static_cast<float>(pos(rng));
  for (auto& s : seeds) s = static_cast<float>(unit(rng));
  static constexpr float CORNERS[3][2] = {{-1.0f, -0.6f}, {1.0f, -0.6f}, {0.0f, 1.0f}};
  std::vector<float> v;
  v.reserve(static_cast<std::size_t>(n) * 15);
  for (std::int64_t i = 0; i < n; ++i) {
    auto k = static_cast<std::size_t>(i);
    for (const auto& corner : CORNERS) {
      v.insert(v.end(), {centres[2 * k], centres[2 * k + 1], corner[0], corner[1], seeds[k]});
    }
  }
  return v;
}

void attribute(const Program& p, const char* name, int size, std::size_t offset) {
  GLint loc = glGetAttribLocation(p.id(), name);
  if (loc < 0) return;  // dropped by the compiler: nothing to feed
  glEnableVertexAttribArray(static_cast<GLuint>(loc));
  glVertexAttribPointer(static_cast<GLuint>(loc), size, GL_FLOAT, GL_FALSE, 5 * sizeof(float),
                        reinterpret_cast<const void*>(offset));
}

}  // namespace

TestOutput test_geometria(Env& env, double dur) {
  const std::int64_t n = env.triangles;
  // The count comes from the session configuration: refuse what no draw
  // call can take instead of failing deep inside an allocation.
  if (n < 1 || n > std::numeric_limits<GLsizei>::max() / 3)
    throw std::runtime_error(fmt::format(
        "Número de triângulos inválido para o teste de geometria: {} (configuração 'triangles')",
        n));
  // Destruction order (reverse of declaration): verifier, vertex array,
  // buffer, program, on every way out of this function.
  Program prog = Program::build(loads_glsl::geometria_vs_glsl, loads_glsl::geometria_fs_glsl);
  Buffer vbo;
  {
    std::vector<float> verts = triangle_vertices(n);
    vbo = Buffer::create(GL_ARRAY_BUFFER, verts.size() * sizeof(float), verts.data());
  }
  VertexArray vao = VertexArray::create();
  glBindVertexArray(vao.id());
  glBindBuffer(GL_ARRAY_BUFFER, vbo.id());
  attribute(prog, "in_center", 2, 0);
  attribute(prog, "in_corner", 2, 2 * sizeof(float));
  attribute(prog, "in_seed", 1, 4 * sizeof(float));
  glBindVertexArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);

  const auto count = static_cast<GLsizei>(n * 3);
  DrawFn draw = [&](double t, std::optional<Resolution>) {
    prog.use();
    prog.set("t", static_cast<float>(t));
    glBindVertexArray(vao.id());
    glDrawArrays(GL_TRIANGLES, 0, count);
    glBindVertexArray(0);
  };
  std::unique_ptr<FrameVerifier> verifier = make_verifier(env, draw);
  FrameRun run = run_frames(env, dur, draw, "Geometria", verifier.get());
  auto fps = run.fs.stats();
  TestOutput out = frame_output(run.fs, std::move(run.series),
                                geometria_metrics(n, fps ? fps->avg : 0.0, env.fw, env.fh), {},
                                verifier.get());
  return out;
}

}  // namespace orv
