// Re-reads the bound range of a block and compares every word with the
// recomputed pattern. The words are read as an image (four words a texel):
// image loads fetch whole vectors at once even on a software renderer,
// where a storage-buffer load goes invocation by invocation.
//
// Two builds of this source, both writing the block's slot of the result
// buffer. The sweep (DETAIL 0) only raises the slot's flag (entry 7) when
// some word differs and carries no recording code: an implementation that
// runs invocations in lockstep steps through a branch that no invocation
// takes with every lane masked off, and on a software renderer that walk
// through the recording code cost a third of the sweep. The recording
// build (DETAIL 1) goes over a flagged block again and records the
// differences: their count, lowest and highest word, the OR and AND of
// expected XOR read, the bits that rose (0 -> 1) and fell (1 -> 0), a count
// per bit position and the first few (word, expected, read).
#define DETAIL %DETAIL%

layout(rgba32ui, binding = 0) readonly uniform uimageBuffer words;
layout(std430, binding = 1) coherent buffer Results {
  uint results[];
};

uniform uint slot;  // first entry of this block's slot

const uint STEPS = RUN_WORDS / (gl_WorkGroupSize.x * 4u);

// Texel k of this invocation.
uint texel(uint first, uint k) { return first + k * gl_WorkGroupSize.x + gl_LocalInvocationID.x; }

// The differing bits of this invocation's words, folded together.
uvec4 differences(uint first) {
  uvec4 bad = uvec4(0u);
  for (uint k = 0u; k < STEPS; ++k) {
    uint v = texel(first, k);
    bad |= imageLoad(words, int(v)) ^ pattern_vector(first_word + 4u * v);
  }
  return bad;
}

#if DETAIL
// 4 x STEPS, given at run time so that the loop below stays one small loop
// instead of being unrolled.
uniform uint words_per_invocation;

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
  for (uint rest = x; rest != 0u; rest &= rest - 1u)
    atomicAdd(results[slot + 8u + uint(findLSB(rest))], 1u);
  if (n < SAMPLES) {
    results[slot + 40u + 3u * n] = j;
    results[slot + 41u + 3u * n] = expected;
    results[slot + 42u + 3u * n] = got;
  }
}

void main() {
  uint first = run_start() / 4u;
  // Only the invocations that see a difference go word by word. A loop
  // rather than an if: a card skips a loop no invocation enters, but may
  // step through an if's body with every lane masked off.
  bool wrong = any(notEqual(differences(first), uvec4(0u)));
  while (wrong) {
    for (uint w = 0u; w < words_per_invocation; ++w) {
      uint v = texel(first, w / 4u);
      uint j = first_word + 4u * v + (w % 4u);
      uint got = imageLoad(words, int(v))[w % 4u];
      uint expected = pattern_word(j);
      if (got != expected) record(j, expected, got);
    }
    wrong = false;
  }
}
#else
void main() {
  if (any(notEqual(differences(run_start() / 4u), uvec4(0u)))) atomicOr(results[slot + 7u], 1u);
}
#endif
