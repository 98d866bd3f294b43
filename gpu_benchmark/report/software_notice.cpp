/*
 * Splits the notice text held in the run's metadata at blank lines and wraps the pieces in one
 * HTML block. The block takes its paragraphs from the splitter, so both agree on when there is
 * nothing to show.
 */
#include "report/software_notice.hpp"

#include "report/report_text.hpp"

namespace orv {

std::vector<std::string> software_notice_paragraphs(const Meta& meta) {
  std::vector<std::string> out;
  if (!meta.renderizacao_software) return out;
  const std::string& text = *meta.renderizacao_software;
  std::size_t pos = 0;
  // Empty pieces are dropped: "a\n\n\n\nb" gives two paragraphs, and a trailing separator adds
  // none.
  while (pos <= text.size()) {
    std::size_t cut = text.find("\n\n", pos);
    std::string para = text.substr(pos, cut == std::string::npos ? std::string::npos : cut - pos);
    if (!para.empty()) out.push_back(std::move(para));
    if (cut == std::string::npos) break;
    pos = cut + 2;
  }
  return out;
}

std::string software_renderer_section(const Meta& meta) {
  const auto paras = software_notice_paragraphs(meta);
  if (paras.empty()) return {};
  std::string o = "<div class=\"concl sw-render\" style=\"border-left:4px solid var(--bad)\">";
  for (std::size_t i = 0; i < paras.size(); ++i)
    o += i == 0 ? "<p style=\"margin:0 0 6px\"><b>⚠ " + html_escape(paras[i]) + "</b></p>"
                : "<p style=\"margin:0\">" + html_escape(paras[i]) + "</p>";
  return o + "</div>";
}

}  // namespace orv
