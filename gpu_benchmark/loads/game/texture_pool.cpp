// The GPU side of the game scene's texture pool: building it, binding and
// streaming per frame, and the sampled integrity check.
#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "loads/game/game_scene.hpp"
#include "render/env.hpp"

namespace orv {

namespace {

constexpr std::size_t LAYER_BYTES = static_cast<std::size_t>(POOL_DIM) * POOL_DIM * 4;

// Random bytes, eight at a time, from the pool's generator.
std::vector<std::uint8_t> random_bytes(SceneRng& rng, std::size_t n) {
  std::vector<std::uint8_t> v(n);
  std::size_t i = 0;
  // Each draw fills four bytes; the n % 4 bytes left over take one draw each.
  for (; i + 4 <= n; i += 4) {
    const std::uint32_t r = rng.next_u32();
    std::memcpy(&v[i], &r, 4);
  }
  for (; i < n; ++i) v[i] = static_cast<std::uint8_t>(rng.next_u32());
  return v;
}

std::string cut(std::string_view text, std::size_t n) {
  // Cut on a character boundary: the text may carry accented letters.
  if (text.size() <= n) return std::string(text);
  // Bytes of the form 10xxxxxx continue a UTF-8 character, so the cut moves back to its first
  // byte: a two-byte letter straddling the limit is dropped whole.
  std::size_t end = n;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end));
}

void drain_errors() {
  // The bound keeps the loop finite when glGetError never returns GL_NO_ERROR, as can happen once
  // the context is lost.
  for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
  }
}

}  // namespace

void GameScene::build_pool() {
  const double estimate = pool_estimate_mb(env.fw, env.fh, scale, msaa, shadow_size);
  const int wanted = pool_arrays_wanted(vram, pool_frac, estimate);
  // The stream blocks further down continue this same generator, so their bytes depend on whether
  // the pool images were drawn first.
  SceneRng rng(11);
  std::vector<std::vector<std::uint8_t>> images;
  if (wanted > 0)
    for (int k = 0; k < POOL_IMAGES; ++k) images.push_back(random_bytes(rng, LAYER_BYTES));

  for (int i = 0; i < wanted; ++i) {
    if (free_ram_) {
      const auto free_mb = free_ram_();
      // An unavailable reading does not stop the pool; only a known value below the limit does.
      if (free_mb && *free_mb < POOL_RAM_STOP_MB) {
        env.log(fmt::format(
            "Simulação de jogo: pool de texturas limitado a {} MB (pouca RAM livre no PC).",
            pool_mb));
        break;
      }
    }
    Texture arr;
    try {
      // Clears older errors so that the check after the upload blames this array only for its own.
      drain_errors();
      arr = Texture::create();
      glBindTexture(GL_TEXTURE_2D_ARRAY, arr.id());
      glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
      glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
      glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_WRAP_S, GL_REPEAT);
      glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_WRAP_T, GL_REPEAT);
      glTexImage3D(GL_TEXTURE_2D_ARRAY, 0, GL_RGBA8, POOL_DIM, POOL_DIM, POOL_LAYERS, 0, GL_RGBA,
                   GL_UNSIGNED_BYTE, nullptr);
      glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
      // All arrays share POOL_IMAGES images, shifted by one per array: layer 0 of array 1 holds
      // the same image as layer 1 of array 0. This keeps the RAM needed independent of the pool
      // size.
      for (int z = 0; z < POOL_LAYERS; ++z)
        glTexSubImage3D(GL_TEXTURE_2D_ARRAY, 0, 0, 0, z, POOL_DIM, POOL_DIM, 1, GL_RGBA,
                        GL_UNSIGNED_BYTE, images[static_cast<std::size_t>((i + z) % POOL_IMAGES)].data());
      // Waits for the uploads to complete, so the error check and the next free-RAM reading come
      // after the real work.
      glFinish();
      glBindTexture(GL_TEXTURE_2D_ARRAY, 0);
      if (glGetError() != GL_NO_ERROR) throw std::runtime_error("erro OpenGL ao alocar textura");
    } catch (const std::exception& ex) {
      // A failed array ends the growth but not the test: the arrays already stored stay in use,
      // and pool_mb counts only those.
      arr.release();
      drain_errors();
      env.log(fmt::format("Simulação de jogo: pool de texturas limitado a {} MB ({}).", pool_mb,
                          cut(ex.what(), 80)));
      break;
    }
    pool.push_back(std::move(arr));
    pool_mb += POOL_ARRAY_MB;
    env.check_abort();
  }
  images.clear();
  images.shrink_to_fit();

  // The stream texture, its blocks and the constant stand-in used by the
  // verification frame. Without them the scene simply does not stream.
  try {
    drain_errors();
    // The blocks are cut to this row count, and bind_pool_units computes it again for the upload.
    // stream_rows must therefore not change after this point, or the upload would read a different
    // size than the block holds.
    const int rows = stream_rows_used(stream_rows);
    Texture tex = Texture::create();
    glBindTexture(GL_TEXTURE_2D, tex.id());
    // Defined content from the start: rows not yet streamed read as black,
    // never as whatever the memory held before.
    const std::vector<std::uint8_t> zeros(static_cast<std::size_t>(POOL_DIM) * STREAM_HEIGHT * 4, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, POOL_DIM, STREAM_HEIGHT, 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, zeros.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    std::vector<std::vector<std::uint8_t>> blocks;
    for (int k = 0; k < POOL_IMAGES; ++k)
      blocks.push_back(random_bytes(rng, static_cast<std::size_t>(POOL_DIM) * rows * 4));
    Texture ref = Texture::create();
    glBindTexture(GL_TEXTURE_2D, ref.id());
    const std::uint8_t grey[4] = {128, 128, 128, 255};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, grey);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glBindTexture(GL_TEXTURE_2D, 0);
    throw_on_gl_error("textura de streaming");
    // The members are set only after the error check has passed, so bind_pool_units sees either a
    // complete streaming setup or stream == 0.
    stream = keep(std::move(tex));
    stream_ref = keep(std::move(ref));
    stream_blocks = std::move(blocks);
  } catch (const std::exception&) {
    drain_errors();
    stream = 0;
    stream_ref = 0;
    stream_blocks.clear();
  }
}

void GameScene::bind_pool_units(bool verification, bool stream_now) {
  // An empty pool also turns off streaming, since the stream unit is bound below this return.
  if (pool.empty()) return;
  const auto order = pool_bind_order(frame_i, static_cast<int>(pool.size()), verification);
  for (int u = 0; u < 4; ++u) {
    // Units 4 to 7 take the pool arrays and unit 8 the stream texture; pool_check_pixels uses unit
    // 9 and so leaves these bindings alone.
    glActiveTexture(GL_TEXTURE4 + u);
    glBindTexture(GL_TEXTURE_2D_ARRAY, pool[static_cast<std::size_t>(order[u])].id());
  }
  if (stream != 0) {
    glActiveTexture(GL_TEXTURE8);
    // The stream texture changes from frame to frame, so a verification frame samples the constant
    // one to stay comparable with its reference.
    if (verification) {
      glBindTexture(GL_TEXTURE_2D, stream_ref);
    } else {
      glBindTexture(GL_TEXTURE_2D, stream);
      if (stream_now && !stream_blocks.empty()) {
        const int rows = stream_rows_used(stream_rows);
        // The position advances before the upload and persists between frames, so successive
        // blocks overwrite successive bands of the texture until it wraps.
        stream_y = next_stream_y(stream_y, rows);
        const auto& block = stream_blocks[static_cast<std::size_t>(frame_i % POOL_IMAGES)];
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, stream_y, POOL_DIM, rows, GL_RGBA, GL_UNSIGNED_BYTE,
                        block.data());
      }
    }
  }
  // Back to unit 0, so that later binds which assume it do not replace a pool or stream binding.
  glActiveTexture(GL_TEXTURE0);
}

// Changes GL state for whoever draws next: depth test and blending stay disabled, the check
// program stays in use, and framebuffer 0 is bound with the window's viewport. An array index out
// of range throws through at().
std::vector<std::uint8_t> GameScene::pool_check_pixels(int ai, int layer, int set) {
  glBindFramebuffer(GL_FRAMEBUFFER, check_fb_);
  glViewport(0, 0, POOL_CHECK_SIZE, POOL_CHECK_SIZE);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_BLEND);
  glActiveTexture(GL_TEXTURE9);
  glBindTexture(GL_TEXTURE_2D_ARRAY, pool.at(static_cast<std::size_t>(ai)).id());
  glActiveTexture(GL_TEXTURE0);
  glUseProgram(p_check_);
  set_uniform(p_check_, "arr", 9);
  set_uniform(p_check_, "layer", layer);
  set_uniform(p_check_, "sset", set);
  set_uniform(p_check_, "dim", POOL_DIM);
  glBindVertexArray(v_quad_);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  glBindVertexArray(0);
  std::vector<std::uint8_t> px(static_cast<std::size_t>(POOL_CHECK_SIZE) * POOL_CHECK_SIZE * 3);
  // px has no row padding. With the default alignment of 4, a row whose byte count is not a
  // multiple of 4 would be padded, shifting the data and writing past the end of the vector.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, POOL_CHECK_SIZE, POOL_CHECK_SIZE, GL_RGB, GL_UNSIGNED_BYTE, px.data());
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glViewport(0, 0, env.fw, env.fh);
  return px;
}

Digest8 GameScene::pool_check_digest(int ai, int layer, int set, const PixelHook& hook) {
  std::vector<std::uint8_t> px = pool_check_pixels(ai, layer, set);
  if (hook) hook(px);
  return blake2b_8(px.data(), px.size());
}

// Renders every set of every layer of every array once, so the cost grows with the pool. The hook
// runs here as it does in pool_check, so both digests are taken from pixels treated alike.
void GameScene::pool_reference(const PixelHook& hook) {
  pool_ref.clear();
  for (int ai = 0; ai < static_cast<int>(pool.size()); ++ai) {
    for (int layer = 0; layer < POOL_LAYERS; ++layer)
      for (int set = 0; set < POOL_CHECK_SETS; ++set)
        pool_ref.emplace_back(PoolKey{ai, layer, set}, pool_check_digest(ai, layer, set, hook));
    env.check_abort();
  }
}

PoolCheck GameScene::pool_check(int count, const PixelHook& hook) {
  PoolCheck out;
  if (pool_ref.empty()) return out;
  // A small pool lowers the number of samples, and the lowered number is what gets reported as
  // checks.
  const int n = std::min<int>(count, static_cast<int>(pool_ref.size()));
  for (int i = 0; i < n; ++i) {
    // The cursor is a member, so the next call continues where this one stopped and repeated
    // checks spread over the pool. It moves before it is used.
    pool_cursor = next_pool_cursor(pool_cursor, pool_ref.size());
    const auto& [k, digest] = pool_ref[pool_cursor];
    // A mismatch is recorded and the loop goes on. The text names only array and layer, so two
    // failing sets of one layer give two identical entries.
    if (pool_check_digest(k.ai, k.layer, k.set, hook) != digest)
      out.failures.push_back(pool_failure_text(k.ai, k.layer));
  }
  out.checks = n;
  return out;
}

}  // namespace orv
