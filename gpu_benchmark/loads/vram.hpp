#pragma once
// VRAM integrity and capacity ("vram"): claims as much video memory as the
// card and the PC safely allow, in 64 MiB blocks, and cycles seven bit
// patterns through it, comparing every word read back.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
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

// Where a run's time went, for the benchmark: seconds and bytes of each
// phase of each pass kind, and the length of each kind's share.
struct VramFigures {
  double host_write_s = 0, host_read_s = 0;
  std::int64_t host_written = 0, host_read = 0;
  double gpu_write_s = 0, gpu_check_s = 0;
  std::int64_t gpu_written = 0, gpu_checked = 0;
  double host_share_s = 0, gpu_share_s = 0;
  bool gpu_ran = false;
  // How the host passes ended up pairing transfers and pattern work
  // (true: overlapped on the helper); empty while still trying both.
  std::optional<bool> host_write_overlapped, host_read_overlapped;
  // Whether the helper had a context of its own to read slices with.
  bool host_read_two_readers = false;
};

// Test seams. `memory` answers the free-memory questions (the PC's by
// default); `readback` sees every slice read back (block index, index of
// its first word within the block, the words) before it is compared;
// `after_alloc` runs after each block's allocation (block number n from 1,
// the block bound to GL_COPY_WRITE_BUFFER) before the driver's error state
// is looked at; `gpu_written` runs in every GPU pass after the card wrote
// all blocks and before it checks them (the blocks' buffer names);
// `figures` receives the run's figures at the end; `planted` sees the
// damaged copy each detector proof hands to its check (a test can hide the
// planted fault from a detector that way); `helper_context` false leaves
// the helper without a context of its own, as where the driver refuses a
// second one (it then compares beside the reads instead of reading too);
// `gpu_checked` runs in every GPU pass after the card's sweep of all blocks
// and before their results are read (what the sweep saw may change on the
// second look).
struct VramHooks {
  MemoryProbe memory;
  std::function<void(std::int64_t block, std::size_t first_word, std::span<std::uint32_t> words)>
      readback;
  std::function<void(std::int64_t n)> after_alloc;
  std::function<void(std::span<const GLuint> blocks)> gpu_written;
  std::function<void(const VramFigures&)> figures;
  std::function<void(std::span<std::uint32_t> words)> planted;
  bool helper_context = true;
  std::function<void(std::span<const GLuint> blocks)> gpu_checked;
};

TestOutput test_vram(Env& env, double dur);
TestOutput test_vram(Env& env, double dur, const VramHooks& hooks);

}  // namespace orv
