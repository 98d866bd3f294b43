/*
 * Passes lines from any calling thread to a single detached writer, started by the first push. One
 * mutex guards the list and the flags, and one condition variable serves both the writer and the
 * callers waiting in flush. A failed write marks the stream broken for good: waiting lines are
 * discarded and later pushes return false.
 */
#include "core/event_queue.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

namespace orv {

namespace {

class EventQueue {
 public:
  bool push(std::string line, bool droppable) {
    std::lock_guard lk(mu_);
    if (broken_) return false;
    if (!thread_started_) {
      // Lives as long as the process (the object is never destroyed, so an
      // exit never waits on a writer blocked in a full pipe).
      std::thread([this] { run(); }).detach();
      thread_started_ = true;
    }
    // A dropped line still returns true, since false is kept for a broken stream.
    if (droppable && (writing_ || !lines_.empty())) return true;
    lines_.push_back(std::move(line));
    wake_.notify_one();
    return true;
  }

  bool flush(double timeout) {
    std::unique_lock lk(mu_);
    auto done = [&] { return broken_ || (lines_.empty() && !writing_); };
    if (timeout < 0) wake_.wait(lk, done);
    else wake_.wait_for(lk, std::chrono::duration<double>(timeout), done);
    // Checks broken_ too, because a failure empties the list without having delivered it.
    return lines_.empty() && !writing_ && !broken_;
  }

 private:
  void run() {
    std::unique_lock lk(mu_);
    for (;;) {
      wake_.wait(lk, [&] { return !lines_.empty(); });
      std::string line = std::move(lines_.front());
      lines_.pop_front();
      // Set before unlocking, so flush does not take the empty list for finished while this line
      // is being written.
      writing_ = true;
      lk.unlock();
      const bool ok = std::fwrite(line.data(), 1, line.size(), stdout) == line.size() && std::fflush(stdout) == 0;
      lk.lock();
      writing_ = false;
      if (!ok) {
        broken_ = true;
        lines_.clear();
      }
      wake_.notify_all();
    }
  }

  std::mutex mu_;
  std::condition_variable wake_;
  std::deque<std::string> lines_;
  bool writing_ = false;
  bool broken_ = false;
  bool thread_started_ = false;
};

EventQueue& queue() {
  static EventQueue* q = new EventQueue();
  return *q;
}

}  // namespace

bool queue_event_line(std::string line, bool droppable) { return queue().push(std::move(line), droppable); }

bool flush_event_lines(double timeout) { return queue().flush(timeout); }

}  // namespace orv
