/*
 * Feeds NativeSource scripted pairs of readers, ADL first and D3DKMT second, and checks how it
 * merges them into one provider text, one sample, static facts and detail lines. The rule running
 * through the cases is precedence: a temperature from ADL keeps D3DKMT out of the sample, and
 * otherwise D3DKMT only fills gaps. Closing the source has to reach both readers. The last test
 * calls the default factory instead, whose result depends on the platform.
 */
#include <gtest/gtest.h>

#include "fake_native.hpp"
#include "sensors/native_source.hpp"

namespace orv {
namespace {

using test::ReaderScript;
using test::values;

TEST(NativeSource, ProviderTextFromTheWorkingReaders) {
  struct Case {
    const char* what;
    bool adl, kmt;
    bool works;
    std::string provider;
  };
  const std::vector<Case> cases = {
      {"both", true, true, true, "AMD ADL (driver Radeon) + WDDM/D3DKMT (Windows)"},
      {"ADL only", true, false, true, "AMD ADL (driver Radeon)"},
      {"D3DKMT only (Intel card)", false, true, true, "WDDM/D3DKMT (Windows)"},
      {"neither", false, false, false, ""},
  };
  for (const auto& c : cases) {
    // A script carries an error text only when its reader is marked as not working, so each row
    // varies nothing but which of the two readers is usable.
    NativeSource n(test::readers(ReaderScript{c.adl, c.adl ? "" : "driver AMD (atiadlxx.dll) não encontrado"},
                                 ReaderScript{c.kmt, c.kmt ? "" : "o driver não expõe temperatura via WDDM"}));
    EXPECT_EQ(n.works(), c.works) << c.what;
    EXPECT_EQ(n.provider(), c.provider) << c.what;
  }
}

TEST(NativeSource, D3dkmtOnlyWhenAdlGaveNoTemperature) {
  // The util of 99 is there to be ignored: if it turned up in a sample below, the source would be
  // taking more than temp and mclock from D3DKMT.
  auto kmt = ReaderScript{true, "", "", values({{"temp", 55}, {"mclock", 1000}, {"util", 99}})};
  {
    // ADL reads a temperature: D3DKMT is not used, not even for mclock.
    NativeSource n(test::readers(ReaderScript{true, "", "AMD Radeon RX 6600", values({{"temp", 70}, {"power", 90}})}, kmt));
    auto v = n.read();
    EXPECT_EQ(v[SensorColumn::temp], 70);
    EXPECT_FALSE(v[SensorColumn::mclock]);
  }
  {
    // ADL without temperature: D3DKMT adds temp and mclock only, and does
    // not replace what ADL gave.
    NativeSource n(test::readers(ReaderScript{true, "", "", values({{"mclock", 2000}, {"util", 10}})}, kmt));
    auto v = n.read();
    EXPECT_EQ(v[SensorColumn::temp], 55);
    EXPECT_EQ(v[SensorColumn::mclock], 2000);
    EXPECT_EQ(v[SensorColumn::util], 10);
  }
  {
    // Intel card: D3DKMT alone gives temp and mclock, never anything else.
    NativeSource n(test::readers(ReaderScript{false, "nenhuma GPU AMD encontrada"}, kmt));
    auto v = n.read();
    EXPECT_EQ(v[SensorColumn::temp], 55);
    EXPECT_EQ(v[SensorColumn::mclock], 1000);
    EXPECT_EQ(v.count(), 2u);
  }
  {
    // Keys outside the nine sensor values are never taken from the family.
    NativeSource n(test::readers(ReaderScript{true, "", "", values({{"temp", 60}, {"replay", 5}, {"throttle", 4}})},
                                 std::nullopt));
    // Here std::nullopt replaces the second reader altogether, so the two empty columns can only
    // come from filtering ADL's own values.
    auto v = n.read();
    EXPECT_FALSE(v[SensorColumn::replay]);
    EXPECT_FALSE(v[SensorColumn::throttle]);
  }
}

TEST(NativeSource, FactsAndDetails) {
  std::vector<std::string> dump;
  // Ten entries, "0=0" to "9=90", are enough to overflow one detail line: eight go on the first
  // and the remaining two on the second.
  for (int i = 0; i < 10; ++i) dump.push_back(std::to_string(i) + "=" + std::to_string(i * 10));
  int closed = 0;
  // Both scripts share one close counter. The 64.6 checks that the detail line rounds to whole
  // degrees, giving 65 rather than 64.
  NativeSource n(test::readers(ReaderScript{true, "", "AMD Radeon RX 6600", values({{"temp", 60}}), dump, &closed},
                               ReaderScript{true, "", "", values({{"temp", 64.6}}), {}, &closed}));
  CardFacts facts;
  n.fill_facts(facts);
  EXPECT_EQ(facts.static_info["Nome (AMD ADL)"], "AMD Radeon RX 6600");
  EXPECT_EQ(n.details(), (std::vector<std::string>{
                             "  ADL: ok (AMD Radeon RX 6600)",
                             "    PMLog 0=0  1=10  2=20  3=30  4=40  5=50  6=60  7=70",
                             "    PMLog 8=80  9=90",
                             "  D3DKMT: ok (temp 65 °C)",
                         }));
  n.close();
  EXPECT_EQ(closed, 2);

  NativeSource failed(test::readers(ReaderScript{false, "driver AMD (atiadlxx.dll) não encontrado"},
                                    ReaderScript{false, "nenhum adaptador WDDM"}));
  CardFacts none;
  failed.fill_facts(none);
  // A failed ADL reader must leave the name key out entirely, not add it with an empty text.
  EXPECT_TRUE(none.static_info.empty());
  EXPECT_EQ(failed.details(), (std::vector<std::string>{"  ADL: driver AMD (atiadlxx.dll) não encontrado",
                                                        "  D3DKMT: nenhum adaptador WDDM"}));
}

TEST(NativeFactory, NoNativeFamilyOffWindows) {
#ifndef _WIN32
  EXPECT_FALSE(default_native_factory()(0, "AMD Radeon RX 6600"));
#else
  // On Windows the factory does return a pair, but for an empty card name neither reader may
  // report itself as working.
  auto r = default_native_factory()(0, "");
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->adl->ok());
  EXPECT_FALSE(r->d3dkmt->ok());
#endif
}

}  // namespace
}  // namespace orv
