// Fills the bound range of a block with the pass's pattern. Each invocation
// stores a few vectors, one per step of the work-group across its run.
// Where the driver has 64-bit integers a store carries eight words: a
// software renderer stores every invocation's vector on its own, so the
// wider the vector the fewer such stores; a card coalesces either width.
#ifdef GL_ARB_gpu_shader_int64
layout(std430, binding = 0) writeonly buffer Words {
  u64vec4 words[];
};
const uint STORE_WORDS = 8u;
void store(uint v, uint j) {
  uvec4 a = pattern_vector(j), b = pattern_vector(j + 4u);
  // The low half of each 64-bit value is the word at the lower address.
  words[v] = u64vec4(packUint2x32(a.xy), packUint2x32(a.zw), packUint2x32(b.xy), packUint2x32(b.zw));
}
#else
layout(std430, binding = 0) writeonly buffer Words {
  uvec4 words[];
};
const uint STORE_WORDS = 4u;
void store(uint v, uint j) { words[v] = pattern_vector(j); }
#endif

const uint STEPS = RUN_WORDS / (gl_WorkGroupSize.x * STORE_WORDS);

void main() {
  uint first = run_start() / STORE_WORDS;
  for (uint k = 0u; k < STEPS; ++k) {
    uint v = first + k * gl_WorkGroupSize.x + gl_LocalInvocationID.x;
    store(v, first_word + STORE_WORDS * v);
  }
}
