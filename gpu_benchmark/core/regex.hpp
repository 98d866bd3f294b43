#pragma once
// Unicode-aware regular expressions (PCRE2 with UTF and UCP), so that
// accented letters match case-insensitively and \w, \b and \d see them.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

class Regex {
 public:
  // Throws std::invalid_argument for a malformed pattern.
  explicit Regex(std::string_view pattern, bool caseless = true);
  ~Regex();
  Regex(Regex&&) noexcept;
  Regex& operator=(Regex&&) noexcept;

  // Whether the pattern occurs anywhere in the text.
  bool search(std::string_view text) const;
  // Groups of the first match (index 0 is the whole match; an unmatched
  // group is nullopt), or nullopt when nothing matches.
  std::optional<std::vector<std::optional<std::string>>> find(std::string_view text,
                                                               std::size_t start = 0) const;
  // A match with its place in the text: bytes [start, end) of the whole
  // match, and its groups as find gives them.
  struct Match {
    std::size_t start = 0, end = 0;
    std::vector<std::optional<std::string>> groups;
  };
  // The first match at or after byte `start`, or nullopt.
  std::optional<Match> find_at(std::string_view text, std::size_t start = 0) const;
  // Every match, left to right, none overlapping: one pass over the text,
  // however many matches it holds.
  std::vector<Match> matches(std::string_view text) const;
  // Every whole match, left to right.
  std::vector<std::string> find_all(std::string_view text) const;
  // Replaces every match by `replacement` (literal text).
  std::string replace_all(std::string_view text, std::string_view replacement) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace orv
