// Fills the bound range of a block with the pass's pattern.
layout(std430, binding = 0) writeonly buffer Words {
  uvec4 words[];
};

void main() {
  for (uint k = 0u; k < VECTORS_PER_INVOCATION; ++k) {
    uint v = range_vector(k);
    words[v] = pattern_vector(v);
  }
}
