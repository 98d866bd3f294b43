#pragma once
// What the compute, bandwidth and stress loads share to check their
// results: the 16-byte BLAKE2b digest, the read-back of a storage buffer
// after the GPU finished, and the schedule of checks.
#include <epoxy/gl.h>

#include "render/glfw.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orv {

using Digest16 = std::array<std::uint8_t, 16>;

// BLAKE2b (no key) with a 16-byte digest over `a` followed by `b`.
Digest16 digest16(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b = {});

// Sees every run of bytes read back from the card before it is digested or
// compared; tests corrupt a word here to show the check catches it.
using ReadbackHook = std::function<void(std::span<std::uint8_t> bytes)>;

// Waits for the GPU, makes shader-storage writes visible to buffer reads
// and reads `bytes` bytes from `offset` of `buffer` into `out` (resized).
void read_storage(GLuint buffer, std::size_t offset, std::size_t bytes,
                  std::vector<std::uint8_t>& out);

// The shader source with every "%NAME%" token replaced by its value.
std::string fill_tokens(std::string_view src,
                         std::initializer_list<std::pair<std::string_view, std::string>> values);

// The compute program of fma_cs.glsl with the given loop count and output
// binding, and of copy_cs.glsl with the given source and destination
// bindings.
std::string fma_shader_source(int iterations, int out_binding);
std::string copy_shader_source(int src_binding, int dst_binding);

// Dispatches the copy program (in use, buffers bound) over `groups`
// work-groups, split into several dispatches when the driver allows fewer
// work-groups per dispatch; the program's `base` uniform carries the
// offset of each part.
void dispatch_copy_groups(GLint base_location, std::int64_t groups);

// Sets the window title to "{APP_NAME} - {suffix}" (nothing without a
// window).
void set_title_suffix(GLFWwindow* window, std::string_view suffix);

// The text both compute loads raise on a context without compute shaders.
inline constexpr std::string_view GL43_SKIP_TEXT =
    "Requer OpenGL 4.3 (compute shaders) — indisponível neste driver/contexto.";

// A timed unit of the compute loads aims at this many seconds: long enough
// that the wait at its end and the progress screen drawn between units
// weigh under 1 % on a fast card, short enough for a prompt stop.
inline constexpr double UNIT_TARGET_SECONDS = 0.1;
inline constexpr std::int64_t MAX_DISPATCHES_PER_UNIT = 4096;

// How many pieces of work of `piece_seconds` each make one timed unit of
// about UNIT_TARGET_SECONDS: at least 1, at most MAX_DISPATCHES_PER_UNIT.
std::int64_t pieces_per_unit(double piece_seconds);

// Seconds taken by the work that `queue` submits, from an idle GPU to the
// end of the work: the GPU is drained first, so what the progress screen
// left queued is not counted.
double time_unit(const std::function<void()>& queue);

// Checks come first min(3, every) seconds after the loop started, then
// `every` seconds after the end of each check.
class CheckSchedule {
 public:
  CheckSchedule(double start, double every)
      : every_(every), next_(start + std::min(3.0, every)) {}
  bool due(double t) const { return t >= next_; }
  void done(double t) { next_ = t + every_; }
  double next() const { return next_; }

 private:
  double every_;
  double next_;
};

}  // namespace orv
