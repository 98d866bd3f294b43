/*
 * Turns the text of a software-rendering notice into an HTML box, with one escaped paragraph for
 * each part between blank lines and the first one in bold.
 */
#include "gpu_report/software_notice.hpp"

#include "gpu_report/report_text.hpp"

namespace orv {

std::string software_renderer_section(const Meta& meta) {
  if (!meta.renderizacao_software || meta.renderizacao_software->empty()) return {};
  const std::string& text = *meta.renderizacao_software;
  std::string o = "<div class=\"concl sw-render\" style=\"border-left:4px solid var(--bad)\">";
  std::size_t pos = 0;
  bool first = true;
  // A text that ends in a blank line leaves pos equal to size(), where substr still gives an empty
  // string instead of throwing.
  while (pos <= text.size()) {
    std::size_t cut = text.find("\n\n", pos);
    std::string para = text.substr(pos, cut == std::string::npos ? std::string::npos : cut - pos);
    if (!para.empty()) {
      o += first ? "<p style=\"margin:0 0 6px\"><b>⚠ " + html_escape(para) + "</b></p>"
                 : "<p style=\"margin:0\">" + html_escape(para) + "</p>";
      first = false;
    }
    if (cut == std::string::npos) break;
    pos = cut + 2;
  }
  return o + "</div>";
}

}  // namespace orv
