#pragma once
// The control record a session is steered by: flags any thread may set and
// test, and the queue of scores typed by the user. The standard-input reader
// of a worker (or the console's Ctrl+C handler) writes it; the session loop
// and the test environment read it.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "core/json_io.hpp"

namespace orv {

// Hands one event record (a JSON object with "type") to the front end: the
// worker writes it as an event line, the console prints it.
using Emit = std::function<void(const Json& event)>;

class Control {
 public:
  explicit Control(bool worker = false) : worker(worker) {}
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  std::atomic<bool> stop{false};        // never cleared once set
  std::atomic<bool> finish_ext{false};  // cleared at the start of every segment
  // Set before `stop` by the console's Ctrl+C in the in-process mode, so the
  // interrupted test says how it was stopped. Never cleared.
  std::atomic<bool> ctrl_c{false};
  const bool worker;                    // scores are asked through the event stream

  void push_score(std::string value) {
    {
      std::lock_guard lk(mu_);
      scores_.push_back(std::move(value));
    }
    cv_.notify_all();
  }
  // The next queued score, waiting at most `timeout`; nullopt on time-out.
  std::optional<std::string> pop_score(std::chrono::duration<double> timeout) {
    std::unique_lock lk(mu_);
    if (!cv_.wait_for(lk, timeout, [&] { return !scores_.empty(); })) return std::nullopt;
    std::string s = std::move(scores_.front());
    scores_.pop_front();
    return s;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::string> scores_;
};

}  // namespace orv
