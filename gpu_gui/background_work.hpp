#pragma once

#include <atomic>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace orv {

// Work kept off the UI thread that must still finish before its owner goes
// away: report files being rewritten, a history transaction. A detached
// thread would be cut off when the program ends, or touch the folder after
// the window is gone; the owner's destructor waits for these instead.
class BackgroundWork {
 public:
  BackgroundWork() = default;
  BackgroundWork(const BackgroundWork&) = delete;
  BackgroundWork& operator=(const BackgroundWork&) = delete;
  ~BackgroundWork() { wait_all(); }

  template <class F>
  void run(F&& work) {
    forget_finished();
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread t([done, work = std::forward<F>(work)]() mutable {
      work();
      done->store(true);
    });
    jobs_.push_back({std::move(t), std::move(done)});
  }

  void wait_all() {
    for (auto& j : jobs_)
      if (j.thread.joinable()) j.thread.join();
    jobs_.clear();
  }

 private:
  struct Job {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  void forget_finished() {
    std::erase_if(jobs_, [](Job& j) {
      if (!j.done->load()) return false;
      j.thread.join();
      return true;
    });
  }
  std::vector<Job> jobs_;
};

}  // namespace orv
