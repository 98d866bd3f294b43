#pragma once
// The game scene's texture pool: large texture arrays of known random data
// resident in VRAM, sampled every frame and read back in scattered samples
// as a memory check, plus one texture that receives new rows every frame.
// These are the pieces that need no OpenGL; the GPU side lives in
// GameScene (build_pool, pool_check_digest, pool_reference, pool_check).
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace orv {

inline constexpr int POOL_DIM = 2048;          // side of a pool layer, width of the stream texture
inline constexpr int POOL_LAYERS = 32;         // layers per array
inline constexpr int POOL_ARRAY_MB = 512;      // 2048 x 2048 x 4 bytes x 32 layers
inline constexpr int POOL_MAX_ARRAYS = 16;     // 8 GiB
inline constexpr int POOL_IMAGES = 4;          // prepared layer images (and stream blocks)
inline constexpr int STREAM_HEIGHT = 1024;     // rows of the stream texture
inline constexpr int POOL_CHECK_SIZE = 128;    // side of the check framebuffer
inline constexpr int POOL_CHECK_SETS = 4;      // sample sets per layer
inline constexpr int POOL_CHECK_STRIDE = 7919; // prime step of the check cursor
// Free physical RAM below which the driver, which keeps RAM beside the VRAM
// on some systems, gets no further array: the VRAM test's threshold plus
// half an array.
inline constexpr int PHYS_ALLOC_MB = 2048;
inline constexpr int POOL_RAM_STOP_MB = PHYS_ALLOC_MB + POOL_ARRAY_MB / 2;

// The scene's own memory in MB: its multisampled target (12 bytes per
// sample), its shadow map and 600 MB for everything else.
double pool_estimate_mb(int w, int h, double scale, int msaa, int shadow_size);

// Arrays the pool may hold: what is left of vram x pool_frac after the
// scene's own memory, in whole arrays, at most 16.
int pool_arrays_wanted(double vram_mb, double pool_frac, double estimate_mb);

// Rows streamed per frame (the stream texture has 1024).
int stream_rows_used(int stream_rows);
// Next first row of the per-frame upload.
int next_stream_y(int stream_y, int rows);
// MB streamed per frame, as the game test reports it.
double stream_mb_per_frame(int stream_rows);

// The four pool arrays bound on units 4..7 for a frame: the first four for
// verification frames, else four further on for every frame. Needs n > 0.
std::array<int, 4> pool_bind_order(std::int64_t frame_i, int n, bool verification);

// Next position of the check cursor over `nkeys` reference keys.
std::size_t next_pool_cursor(std::size_t cursor, std::size_t nkeys);

// The failure text of a pool sample that differs from its reference.
std::string pool_failure_text(int array_index, int layer);

// BLAKE2b (RFC 7693, no key) with an 8-byte digest.
using Digest8 = std::array<std::uint8_t, 8>;
Digest8 blake2b_8(const void* data, std::size_t len);

// Free physical RAM in MB (platform's free_phys_memory_mb by default), nullopt
// when the system cannot tell. The scene takes it as a function so that
// tests can stand in for a machine low on memory.
using FreeRamFn = std::function<std::optional<std::int64_t>()>;

}  // namespace orv
