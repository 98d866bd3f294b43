#pragma once
// Splits a byte stream into lines for the readers of another process's
// output and of the control channel, holding at most a ceiling of one line:
// a program that never ends its line cannot fill our memory.
#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

namespace orv {

class LineSplitter {
 public:
  explicit LineSplitter(std::size_t max_line) : max_(max_line) {}

  // Adds bytes read from the stream.
  void feed(std::string_view bytes);
  // The next whole line (without its LF, and without a CR before it); false
  // when none is complete yet. `cut` tells whether the line was longer than
  // the ceiling and lost its end.
  bool next(std::string& line, bool* cut = nullptr);
  // At the end of the stream: the last line when it had no line break.
  bool rest(std::string& line, bool* cut = nullptr);
  // Bytes of the unfinished line held now (at most the ceiling).
  std::size_t held() const { return partial_.size(); }

 private:
  struct Line {
    std::string text;
    bool cut;
  };
  std::size_t max_;
  std::string partial_;
  bool partial_cut_ = false;
  std::deque<Line> lines_;
};

}  // namespace orv
