// Re-reads the bound range of a block and compares every word with the
// recomputed pattern. Only differences are recorded, in the block's slot of
// the result buffer: their count, lowest and highest word, the OR and AND of
// expected XOR read, the bits that rose (0 -> 1) and fell (1 -> 0), a count
// per bit position and the first few (word, expected, read).
layout(std430, binding = 0) readonly buffer Words {
  uint words[];
};
layout(std430, binding = 1) coherent buffer Results {
  uint results[];
};

uniform uint slot;  // first entry of this block's slot

const uint SAMPLES = %SAMPLES%u;

void record(uint j, uint expected, uint got) {
  uint x = expected ^ got;
  uint n = atomicAdd(results[slot + 0u], 1u);
  atomicMin(results[slot + 1u], j);
  atomicMax(results[slot + 2u], j);
  atomicOr(results[slot + 3u], x);
  atomicAnd(results[slot + 4u], x);
  atomicOr(results[slot + 5u], got & ~expected);
  atomicOr(results[slot + 6u], expected & ~got);
  for (uint b = 0u; b < 32u; ++b)
    if ((x & (1u << b)) != 0u) atomicAdd(results[slot + 8u + b], 1u);
  if (n < SAMPLES) {
    results[slot + 40u + 3u * n] = j;
    results[slot + 41u + 3u * n] = expected;
    results[slot + 42u + 3u * n] = got;
  }
}

void main() {
  for (uint k = 0u; k < WORDS_PER_INVOCATION; ++k) {
    uint w = range_word(k);
    uint got = words[w];
    uint expected = pattern_word(first_word + w);
    if (got != expected) record(first_word + w, expected, got);
  }
}
