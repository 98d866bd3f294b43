#pragma once
// VRAM integrity and capacity ("vram"): claims as much video memory as the
// card and the PC safely allow, in 64 MiB blocks, and cycles seven bit
// patterns through it, comparing every word read back.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "core/records.hpp"
#include "loads/vram_area.hpp"
#include "platform/memory.hpp"
#include "render/gl_objects.hpp"

namespace orv {

class Env;

// Name of the context's pending error ("GL_NO_ERROR" when none); reading
// clears it, and a failing query reads as "GL_NO_ERROR".
std::string pending_gl_error(const GlContext& ctx);

// Reads `nbytes` at byte `offset` of `buffer` straight into `dest` (which
// must hold them) and returns the words read.
std::span<std::uint32_t> read_slice(const Buffer& buffer, std::span<std::uint32_t> dest,
                                     std::size_t nbytes, std::size_t offset);

// Test seams. `memory` answers the free-memory questions (the PC's by
// default); `readback` sees every slice read back (block index, index of
// its first word within the block, the words) before it is compared;
// `after_alloc` runs after each block's allocation (block number n from 1)
// before the driver's error state is looked at.
struct VramHooks {
  MemoryProbe memory;
  std::function<void(std::int64_t block, std::size_t first_word, std::span<std::uint32_t> words)>
      readback;
  std::function<void(std::int64_t n)> after_alloc;
};

TestOutput test_vram(Env& env, double dur);
TestOutput test_vram(Env& env, double dur, const VramHooks& hooks);

}  // namespace orv
