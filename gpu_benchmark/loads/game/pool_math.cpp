// Pool sizing, streaming positions and digests: the arithmetic of the
// texture pool, apart from its GPU side so that it can be checked alone.
#include <blake2.h>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "loads/game/texture_pool.hpp"

namespace orv {

double pool_estimate_mb(int w, int h, double scale, int msaa, int shadow_size) {
  // MSAA 0 counts as one sample. For 1920x1080 at scale 1, 4 samples and a 2048 shadow map this
  // gives 94.9 + 16 + 600, about 710.9 MB.
  const double target = static_cast<double>(w) * h * scale * scale * std::max(msaa, 1) * 12.0;
  const double shadow = static_cast<double>(shadow_size) * shadow_size * 4.0;
  return (target + shadow) / 1048576.0 + 600.0;
}

int pool_arrays_wanted(double vram_mb, double pool_frac, double estimate_mb) {
  // A negative remainder becomes 0, hence no arrays; the integer division below drops a partial
  // array.
  const double room = std::max(0.0, std::floor(vram_mb * pool_frac - estimate_mb));
  const auto arrays = static_cast<std::int64_t>(room) / POOL_ARRAY_MB;
  return static_cast<int>(std::min<std::int64_t>(POOL_MAX_ARRAYS, arrays));
}

int stream_rows_used(int stream_rows) { return std::clamp(stream_rows, 1, STREAM_HEIGHT); }

int next_stream_y(int stream_y, int rows) {
  // Keeps y + rows within STREAM_HEIGHT, as the largest result is STREAM_HEIGHT - rows. With rows
  // equal to the full height the modulus is 1 and y stays 0.
  const int modulus = std::max(1, STREAM_HEIGHT - rows + 1);
  return (stream_y + rows) % modulus;
}

double stream_mb_per_frame(int stream_rows) {
  return std::min(stream_rows, STREAM_HEIGHT) * static_cast<double>(POOL_DIM) * 4.0 / 1048576.0;
}

std::array<int, 4> pool_bind_order(std::int64_t frame_i, int n, bool verification) {
  // n must be positive. With n = 6, frame 0 binds 0 1 2 3 and frame 1 binds 4 5 0 1; with n = 2
  // arrays repeat as 0 1 0 1. Verification always starts at 0, independent of the frame count.
  const int base = verification ? 0 : static_cast<int>((frame_i * 4) % n);
  return {base % n, (base + 1) % n, (base + 2) % n, (base + 3) % n};
}

std::size_t next_pool_cursor(std::size_t cursor, std::size_t nkeys) {
  // nkeys must not be 0. The walk reaches every key only if the stride and nkeys share no factor.
  return (cursor + POOL_CHECK_STRIDE) % nkeys;
}

std::string pool_failure_text(int array_index, int layer) {
  return fmt::format(
      "textura na VRAM divergiu (bloco {}, camada {}): dado lido diferente do gravado",
      array_index, layer);
}

Digest8 blake2b_8(const void* data, std::size_t len) {
  Digest8 out{};
  // The output length is a BLAKE2b parameter, so this is not a prefix of a longer digest.
  if (blake2b(out.data(), data, nullptr, out.size(), len, 0) != 0)
    throw std::runtime_error("BLAKE2b falhou");
  return out;
}

}  // namespace orv
