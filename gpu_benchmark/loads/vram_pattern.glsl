// The VRAM test's patterns, word by word, as the GPU passes compute them:
// the same words the host generator gives, plus the word's own index in the
// tested area ("address-in-address", complemented on odd passes). Included
// after the #version line by both passes; each pattern gets programs of its
// own, so the choice below is made by the compiler, not per word.
//
// 64-bit stores where the driver has them (the fill uses them): see
// vram_fill_cs.glsl.
#extension GL_ARB_gpu_shader_int64 : enable

layout(local_size_x = %LOCAL_SIZE%, local_size_y = 1, local_size_z = 1) in;

// Each work-group sweeps one run of this many consecutive words, its
// invocations side by side (neighbours touch neighbouring words in every
// step); the runs are taken in an order scattered over the range.
const uint RUN_WORDS = %RUN_WORDS%u;

const uint kind = %KIND%u;  // index in the GPU pattern list
uniform uint block;        // block index in the tested area
uniform uint key;          // constant word, address key, walking shift or complement
uniform uvec2 seed;        // "random": the hash keys
uniform uint first_word;   // first word of the bound range within the block
uniform uint group_mul;    // odd: scatters the runs over the range
uniform uint group_mask;   // runs in the range - 1 (a power of two)

// "random": a 32-bit hash of the word index keyed by the block and pass,
// the same two multiply-xorshift rounds as the host's.
uint random_word(uint j) {
  uint x = j + seed.x;
  x ^= x >> 16;
  x *= 0x7FEB352Du;
  x ^= x >> 15;
  x *= 0x846CA68Bu;
  x ^= x >> 16;
  return x ^ seed.y;
}

uint pattern_word(uint j) {
  switch (kind) {
    case 4u: return j ^ key;
    case 5u: return 1u << ((j + key) & 31u);
    case 6u: return random_word(j);
    case 7u: return (block * 16777216u + j) ^ key;
    default: return key;  // the constants
  }
}

uvec4 pattern_vector(uint j) {  // words j .. j + 3 of the block
  return uvec4(pattern_word(j), pattern_word(j + 1u), pattern_word(j + 2u), pattern_word(j + 3u));
}

// First word (within the bound range) of this work-group's run.
uint run_start() {
  return ((gl_WorkGroupID.x * group_mul) & group_mask) * RUN_WORDS;
}
