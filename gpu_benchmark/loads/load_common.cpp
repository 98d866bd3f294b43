/*
 * Turns the configured intensity into shader loop counts and formats the metrics of the geometry,
 * full-screen and texture tests. A load factor scales a base count, and the result is written into
 * the shader text before it is compiled. The metric builders derive throughput from the average
 * frame rate, so a rate of 0 reports zero throughput.
 */
#include <fmt/format.h>

#include "core/format.hpp"
#include "loads/loads.hpp"

namespace orv {

double load_factor(const std::string& intensity) {
  // Lower than the geometry test's factors: a single full-screen frame must
  // never run long enough for the driver to reset the GPU.
  if (intensity == "normal") return 1.0;
  if (intensity == "maxima") return 2.5;
  if (intensity == "extrema") return 4.0;
  // "alta" has no branch of its own and lands here together with unknown values.
  return 1.5;
}

double load_factor(const Env& env) { return load_factor(env.cfg.intensity); }

// The cast drops the fraction: base 25 at factor 1.5 gives 37.
int iterations(int base, double factor) { return static_cast<int>(base * factor); }

std::string with_iter(std::string_view src, int n) {
  static constexpr std::string_view TOKEN = "%ITER%";
  const std::string value = std::to_string(n);
  std::string out;
  out.reserve(src.size() + 16);
  std::size_t pos = 0;
  for (;;) {
    std::size_t hit = src.find(TOKEN, pos);
    if (hit == std::string_view::npos) break;
    out.append(src.substr(pos, hit - pos));
    out += value;
    // Scanning continues in the source, not in the output, so inserted digits are never searched
    // again.
    pos = hit + TOKEN.size();
  }
  out.append(src.substr(pos));
  return out;
}

LabelMap geometria_metrics(std::int64_t triangles, double avg_fps, int fw, int fh) {
  LabelMap m = empty_map();
  m["Triângulos por frame"] = thousands(triangles);
  m["Throughput de triângulos"] =
      fmt::format("{:.1f} Mtri/s", avg_fps * static_cast<double>(triangles) / 1e6);
  m["Resolução"] = fmt::format("{}x{}", fw, fh);
  return m;
}

LabelMap fullscreen_metrics(double avg_fps, int fw, int fh) {
  LabelMap m = empty_map();
  m["Resolução"] = fmt::format("{}x{}", fw, fh);
  // The cast comes first so the product is computed in double and cannot overflow int: 1920x1080
  // at 60 fps gives 124 Mpixel/s.
  m["Throughput de pixels"] =
      fmt::format("{:.0f} Mpixel/s", avg_fps * static_cast<double>(fw) * fh / 1e6);
  return m;
}

LabelMap textura_metrics(double avg_fps, int fw, int fh) {
  LabelMap m = empty_map();
  m["Textura"] = "4096x4096 RGBA8 (64 MB)";
  m["Camadas por frame"] = 16;
  // The factor 16 has to match TexturePass::LAYERS, the layers drawn per frame.
  m["Fill rate (texturizado)"] =
      fmt::format("{:.2f} Gpixel/s", avg_fps * static_cast<double>(fw) * fh * 16 / 1e9);
  return m;
}

}  // namespace orv
