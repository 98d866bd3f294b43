// Wraps compiled PCRE2 patterns behind a movable C++ class. The constructor compiles the pattern
// once. Each search then creates its own match data, so the const methods change nothing in the
// Regex, and the two loops reuse one match data block across their matches. Offsets are byte
// positions in the UTF-8 text, read from PCRE2's ovector as start/end pairs. The code unit width
// must be defined before pcre2.h, which picks its 8-bit function names from it.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "core/regex.hpp"

#include <pcre2.h>

#include <stdexcept>

namespace orv {

struct Regex::Impl {
  pcre2_code* code = nullptr;
  ~Impl() {
    // The pointer is still null when compilation failed and the constructor threw, since impl_ is
    // destroyed then too.
    if (code) pcre2_code_free(code);
  }
};

Regex::Regex(std::string_view pattern, bool caseless) : impl_(std::make_unique<Impl>()) {
  int err = 0;
  PCRE2_SIZE off = 0;
  // With PCRE2_MATCH_INVALID_UTF, malformed bytes in the text simply never match, instead of
  // making the whole call fail.
  uint32_t opts = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF;
  if (caseless) opts |= PCRE2_CASELESS;
  impl_->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), opts, &err, &off, nullptr);
  if (!impl_->code) {
    PCRE2_UCHAR buf[256];
    pcre2_get_error_message(err, buf, sizeof buf);
    throw std::invalid_argument(std::string("expressão regular inválida: ") + reinterpret_cast<char*>(buf));
  }
}

// Defaulted here rather than in the header because unique_ptr needs the complete Impl to delete
// it.
Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

namespace {
struct MatchData {
  pcre2_match_data* md;
  explicit MatchData(const pcre2_code* c) : md(pcre2_match_data_create_from_pattern(c, nullptr)) {}
  ~MatchData() { pcre2_match_data_free(md); }
};
}  // namespace

bool Regex::search(std::string_view text) const {
  MatchData m(impl_->code);
  int rc = pcre2_match(impl_->code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0, m.md, nullptr);
  // Negative codes cover both "no match" and matching errors; both count as not found.
  return rc >= 0;
}

std::optional<std::vector<std::optional<std::string>>> Regex::find(std::string_view text, std::size_t start) const {
  MatchData m(impl_->code);
  int rc = pcre2_match(impl_->code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), start, 0, m.md, nullptr);
  if (rc < 0) return std::nullopt;
  // The count comes from the pattern, not the match, so trailing groups that took no part still
  // get an entry.
  uint32_t n = pcre2_get_ovector_count(m.md);
  PCRE2_SIZE* ov = pcre2_get_ovector_pointer(m.md);
  std::vector<std::optional<std::string>> groups;
  for (uint32_t i = 0; i < n; ++i) {
    if (ov[2 * i] == PCRE2_UNSET) {
      groups.emplace_back(std::nullopt);
    } else {
      groups.emplace_back(std::string(text.substr(ov[2 * i], ov[2 * i + 1] - ov[2 * i])));
    }
  }
  return groups;
}

std::vector<std::string> Regex::find_all(std::string_view text) const {
  std::vector<std::string> out;
  MatchData m(impl_->code);
  std::size_t pos = 0;
  while (pos <= text.size()) {
    int rc = pcre2_match(impl_->code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), pos, 0, m.md, nullptr);
    if (rc < 0) break;
    PCRE2_SIZE* ov = pcre2_get_ovector_pointer(m.md);
    out.emplace_back(text.substr(ov[0], ov[1] - ov[0]));
    // An empty match must still advance by a byte, or the loop would find it again forever.
    pos = ov[1] > ov[0] ? ov[1] : ov[1] + 1;
  }
  return out;
}

std::string Regex::replace_all(std::string_view text, std::string_view replacement) const {
  std::string out;
  MatchData m(impl_->code);
  std::size_t pos = 0, last = 0;
  while (pos <= text.size()) {
    int rc = pcre2_match(impl_->code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), pos, 0, m.md, nullptr);
    if (rc < 0) break;
    PCRE2_SIZE* ov = pcre2_get_ovector_pointer(m.md);
    out.append(text.substr(last, ov[0] - last));
    out.append(replacement);
    last = ov[1];
    if (ov[1] > ov[0]) {
      pos = ov[1];
    } else {
      // Empty match: copy one whole UTF-8 character and move on.
      if (ov[1] >= text.size()) break;
      // Continuation bytes have the form 10xxxxxx, so "é" (C3 A9) gives a step of 2. Replacing x*
      // by "-" in "abc" yields "-a-b-c-".
      std::size_t step = 1;
      while (ov[1] + step < text.size() && (static_cast<unsigned char>(text[ov[1] + step]) & 0xC0) == 0x80) ++step;
      out.append(text.substr(ov[1], step));
      last = pos = ov[1] + step;
    }
  }
  if (last < text.size()) out.append(text.substr(last));
  return out;
}

}  // namespace orv
