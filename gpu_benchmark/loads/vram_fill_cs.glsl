// Fills the bound range of a block with the pass's pattern.
layout(std430, binding = 0) writeonly buffer Words {
  uint words[];
};

void main() {
  for (uint k = 0u; k < WORDS_PER_INVOCATION; ++k) {
    uint w = range_word(k);
    words[w] = pattern_word(first_word + w);
  }
}
