#pragma once
// FP32 compute throughput ("compute") and VRAM copy bandwidth ("banda"):
// compute-shader loads that check their results against a reference taken
// at the start. Both need an OpenGL 4.3 context.
#include <cstdint>
#include <optional>

#include "core/records.hpp"
#include "loads/gpu_check.hpp"

namespace orv {

class Env;

inline constexpr int COMPUTE_LOCAL_SIZE = 256;
inline constexpr int COMPUTE_ITERATIONS = 2048;
// The kernel's starting value, shared by every load that runs it: the
// exact answer on the processor is computed from the same number.
inline constexpr float COMPUTE_SEED = 0.5f;
inline constexpr int COMPUTE_MIN_GROUPS = 64;
inline constexpr int COMPUTE_MAX_GROUPS = 8192;
inline constexpr int COMPUTE_CALIBRATION_GROUPS = 512;
inline constexpr double COMPUTE_FLOP_PER_INVOCATION = 65536.0;  // 2048 x 4 x 4 x 2
inline constexpr std::int64_t BANDA_BUFFER_BYTES = 134217728;    // 128 MiB
inline constexpr int BANDA_BATCH = 8;

// Work-groups per dispatch so that one takes about 0.1 s, from the time
// of one 512-group calibration dispatch: between 64 and 8192.
int work_groups_for(double calibration_seconds);

inline constexpr const char* COMPUTE_INEXACT =
    "o resultado do compute shader difere da resposta exata calculada no processador (cálculo "
    "incorreto desde o primeiro despacho)";
inline constexpr const char* BANDA_INEXACT =
    "dados copiados na VRAM diferem dos dados enviados (resultado da placa diferente da resposta "
    "exata desde a primeira cópia)";

// A copy buffer's size: `wanted` bytes, at most an eighth of the known
// total VRAM, rounded down to a multiple of 4096 and at least 4096.
std::int64_t copy_buffer_bytes(std::int64_t wanted, std::optional<std::int64_t> vram_total_mb);

// Throws SkipTest with GL43_SKIP_TEXT on a context without compute shaders.
void require_gl43(const Env& env);

// Test seams: the read-back hook sees every result read for a digest
// (the two reference read-backs included) and the copy with a planted
// fault that proves the detectors.
struct ComputeHooks {
  ReadbackHook readback;
};

TestOutput test_compute(Env& env, double dur);
TestOutput test_compute(Env& env, double dur, const ComputeHooks& hooks);
TestOutput test_banda(Env& env, double dur);
TestOutput test_banda(Env& env, double dur, const ComputeHooks& hooks);

}  // namespace orv
