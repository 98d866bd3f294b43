/*
 * Cuts incoming bytes at each LF and queues the finished lines; feed fills the queue, next empties
 * it from the front, and rest, once the stream has ended, also hands out the unfinished tail.
 */
#include "core/line_splitter.hpp"

#include <algorithm>

namespace orv {

void LineSplitter::feed(std::string_view bytes) {
  while (!bytes.empty()) {
    const auto nl = bytes.find('\n');
    const std::string_view piece = bytes.substr(0, nl);
    // With a ceiling of 10 and 8 bytes held, room is 2: a piece of 5 keeps 2, and the line is
    // marked as cut.
    const std::size_t room = max_ - std::min(max_, partial_.size());
    if (piece.size() > room) partial_cut_ = true;
    partial_.append(piece.substr(0, room));
    if (nl == std::string_view::npos) break;
    // The CR of a CR LF break; a cut line lost its last bytes, the CR with them.
    if (!partial_cut_ && !partial_.empty() && partial_.back() == '\r') partial_.pop_back();
    lines_.push_back({std::move(partial_), partial_cut_});
    partial_.clear();
    partial_cut_ = false;
    bytes.remove_prefix(nl + 1);
  }
}

bool LineSplitter::next(std::string& line, bool* cut) {
  if (lines_.empty()) return false;
  line = std::move(lines_.front().text);
  if (cut) *cut = lines_.front().cut;
  lines_.pop_front();
  return true;
}

bool LineSplitter::rest(std::string& line, bool* cut) {
  if (next(line, cut)) return true;
  if (partial_.empty()) return false;
  line = std::move(partial_);
  if (cut) *cut = partial_cut_;
  partial_.clear();
  partial_cut_ = false;
  return true;
}

}  // namespace orv
