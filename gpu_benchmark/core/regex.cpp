#define PCRE2_CODE_UNIT_WIDTH 8
#include "core/regex.hpp"

#include <pcre2.h>

#include <stdexcept>

#include "core/util.hpp"

namespace orv {

// Two compilations of one pattern. PCRE2 checks that the whole subject is
// valid UTF-8 at every call, which makes a loop of calls over one long text
// quadratic, and a pattern compiled to accept invalid UTF-8 cannot skip that
// check. So a text is checked once here: a valid one is matched by the strict
// compilation without PCRE2's check, an invalid one by the lenient one (its
// invalid bytes match nothing).
struct Regex::Impl {
  pcre2_code* strict = nullptr;
  pcre2_code* lenient = nullptr;
  ~Impl() {
    if (strict) pcre2_code_free(strict);
    if (lenient) pcre2_code_free(lenient);
  }
};

namespace {
pcre2_code* compile(std::string_view pattern, uint32_t opts) {
  int err = 0;
  PCRE2_SIZE off = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), opts, &err, &off, nullptr);
  if (!code) {
    PCRE2_UCHAR buf[256];
    pcre2_get_error_message(err, buf, sizeof buf);
    throw std::invalid_argument(std::string("expressão regular inválida: ") + reinterpret_cast<char*>(buf));
  }
  return code;
}

struct MatchData {
  pcre2_match_data* md;
  explicit MatchData(const pcre2_code* c) : md(pcre2_match_data_create_from_pattern(c, nullptr)) {}
  ~MatchData() { pcre2_match_data_free(md); }
};

// The compilation and match options for one text.
struct Subject {
  const pcre2_code* code;
  uint32_t options;
};
Subject subject_for(const pcre2_code* strict, const pcre2_code* lenient, std::string_view text) {
  if (utf8_valid(text)) return {strict, PCRE2_NO_UTF_CHECK};
  return {lenient, 0};
}

// Where the character after byte `at` starts: an empty match moves on by
// one whole UTF-8 character.
std::size_t next_char(std::string_view text, std::size_t at) {
  std::size_t step = 1;
  while (at + step < text.size() && (static_cast<unsigned char>(text[at + step]) & 0xC0) == 0x80) ++step;
  return at + step;
}

int match(const Subject& s, std::string_view text, std::size_t start, const MatchData& m) {
  int rc = pcre2_match(s.code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), start, s.options, m.md, nullptr);
  // The machine code's own stack is small; the interpreter, which keeps its
  // backtracking on the heap, answers what it could not.
  if (rc == PCRE2_ERROR_JIT_STACKLIMIT)
    rc = pcre2_match(s.code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), start, s.options | PCRE2_NO_JIT,
                     m.md, nullptr);
  return rc;
}
}  // namespace

Regex::Regex(std::string_view pattern, bool caseless) : impl_(std::make_unique<Impl>()) {
  uint32_t opts = PCRE2_UTF | PCRE2_UCP;
  if (caseless) opts |= PCRE2_CASELESS;
  impl_->strict = compile(pattern, opts);
  impl_->lenient = compile(pattern, opts | PCRE2_MATCH_INVALID_UTF);
  // Machine code where PCRE2 has it for this processor: several times
  // quicker over long texts. Without it (or when it fails) the interpreter
  // matches the same.
  pcre2_jit_compile(impl_->strict, PCRE2_JIT_COMPLETE);
}

// Defaulted here rather than in the header because unique_ptr needs the complete Impl to delete
// it.
Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

bool Regex::search(std::string_view text) const {
  const Subject s = subject_for(impl_->strict, impl_->lenient, text);
  MatchData m(s.code);
  return match(s, text, 0, m) >= 0;
}

namespace {
Regex::Match match_of(std::string_view text, const MatchData& m) {
  uint32_t n = pcre2_get_ovector_count(m.md);
  PCRE2_SIZE* ov = pcre2_get_ovector_pointer(m.md);
  Regex::Match out;
  out.start = ov[0];
  out.end = ov[1];
  for (uint32_t i = 0; i < n; ++i) {
    if (ov[2 * i] == PCRE2_UNSET) {
      out.groups.emplace_back(std::nullopt);
    } else {
      out.groups.emplace_back(std::string(text.substr(ov[2 * i], ov[2 * i + 1] - ov[2 * i])));
    }
  }
  return out;
}
}  // namespace

std::optional<Regex::Match> Regex::find_at(std::string_view text, std::size_t start) const {
  if (start > text.size()) return std::nullopt;
  const Subject s = subject_for(impl_->strict, impl_->lenient, text);
  MatchData m(s.code);
  if (match(s, text, start, m) < 0) return std::nullopt;
  return match_of(text, m);
}

std::optional<std::vector<std::optional<std::string>>> Regex::find(std::string_view text, std::size_t start) const {
  auto m = find_at(text, start);
  if (!m) return std::nullopt;
  return std::move(m->groups);
}

std::vector<Regex::Match> Regex::matches(std::string_view text) const {
  std::vector<Match> out;
  const Subject s = subject_for(impl_->strict, impl_->lenient, text);
  MatchData m(s.code);
  std::size_t pos = 0;
  while (pos <= text.size()) {
    if (match(s, text, pos, m) < 0) break;
    out.push_back(match_of(text, m));
    pos = out.back().end > out.back().start ? out.back().end : next_char(text, out.back().end);
  }
  return out;
}

std::vector<std::string> Regex::find_all(std::string_view text) const {
  std::vector<std::string> out;
  for (auto& m : matches(text)) out.push_back(std::move(*m.groups[0]));
  return out;
}

std::string Regex::replace_all(std::string_view text, std::string_view replacement) const {
  std::string out;
  std::size_t last = 0;
  for (const auto& m : matches(text)) {
    out.append(text.substr(last, m.start - last));
    out.append(replacement);
    last = m.end;
  }
  if (last < text.size()) out.append(text.substr(last));
  return out;
}

}  // namespace orv
