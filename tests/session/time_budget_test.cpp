// What a segment's record says when it ran past its planned length.
#include <gtest/gtest.h>

#include "session/driver.hpp"

namespace orv {
namespace {

TEST(TimeBudgetNote, OnlyBeyondTheToleranceAndSayingWhy) {
  struct Case {
    double planned, duracao, setup, overrun;
    const char* expected;  // nullptr: no note
  };
  const Case cases[] = {
      {60, 61.9, 10, 0, nullptr},
      {60, 62.0, 10, 0, nullptr},  // the tolerance itself is kept time
      {60, 58, 59, 3, nullptr},    // stretched, yet within its time
      {60, 69, 1, 0,
       "O segmento durou 1min09s, 9s além dos 1min00s planejados: a última unidade de trabalho do teste terminou "
       "depois do tempo previsto."},
      {20, 30, 26, 10,
       "O preparo deste teste (compilação de shaders, calibração e referências) levou 26s dos 20s planejados; a "
       "medição foi mantida no mínimo de 4s e o segmento durou 30s, 10s além do planejado."},
  };
  for (const auto& c : cases) {
    auto note = time_budget_note(c.planned, c.duracao, c.setup, c.overrun);
    if (c.expected) {
      ASSERT_TRUE(note) << c.duracao;
      EXPECT_EQ(*note, c.expected);
    } else {
      EXPECT_FALSE(note) << c.duracao;
    }
  }
}

}  // namespace
}  // namespace orv
