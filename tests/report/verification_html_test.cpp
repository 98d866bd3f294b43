// The report's line on whether each test's detector proved itself.
#include <gtest/gtest.h>

#include "report/html.hpp"
#include "report/verification_html.hpp"
#include "report_fixtures.hpp"

using namespace orv;
using namespace orv::testing;

namespace {

// The expected strings are written out whole, so wording, accents, the mark and the paragraph
// class are all fixed to the byte.
TEST(DetectorProofHtml, CaughtMissedOrNotTried) {
  struct Case {
    const char* name;
    std::optional<Verification> v;
    std::string want;
  };
  // untried keeps a default Verification with detector_comprovado not assigned, and it must give
  // the same empty text as having no Verification at all.
  Verification caught, missed, untried;
  caught.detector_comprovado = true;
  missed.detector_comprovado = false;
  const Case cases[] = {
      {"caught", caught,
       "<p class=\"info\">✓ Detector comprovado: antes de conferir os resultados, a verificação "
       "deste teste encontrou a falha plantada de propósito (um bit invertido numa cópia do "
       "resultado).</p>"},
      {"missed", missed,
       "<p class=\"warn\">✗ Detector não comprovado: a verificação deste teste não encontrou a "
       "falha plantada de propósito, portanto os resultados não puderam ser conferidos.</p>"},
      {"no detector tried", untried, ""},
      {"no verification", std::nullopt, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(detector_proof_html(c.v), c.want) << c.name;
}

TEST(DetectorProofHtml, ShownInTheTestsDetails) {
  TempHome home("html_detector");
  Report r = tech_report();
  // The lines below index results 0 and 1, so a shorter fixture has to stop the test here.
  ASSERT_GE(r.results.size(), 2u);
  r.results[0].verificacao = Verification{};
  r.results[0].verificacao->detector_comprovado = true;
  r.results[1].verificacao = Verification{};
  r.results[1].verificacao->detector_comprovado = false;
  const std::string h = build_html(r);
  // Both searches start at this heading, so the same sentence appearing earlier in the page cannot
  // satisfy them.
  const auto details = h.find("<h2>Detalhes de cada segmento</h2>");
  ASSERT_NE(details, std::string::npos);
  const auto yes = h.find("✓ Detector comprovado", details);
  const auto no = h.find("✗ Detector não comprovado", details);
  ASSERT_NE(yes, std::string::npos);
  ASSERT_NE(no, std::string::npos);
  // Result 0 was proved and result 1 was not, so the positions must follow the order of the
  // results.
  EXPECT_LT(yes, no) << "each under its own test";
}

}  // namespace
