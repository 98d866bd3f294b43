/*
 * Reads the system's event log on one background thread fed by a queue. observe only queues work,
 * while since_start queues a read and blocks until it is done; tasks run in order, so that read
 * sees the effect of every earlier one. mu_ guards the queue, the flags and wall0_.
 */
#include "session/crash_events.hpp"

#include "core/util.hpp"

namespace orv {

CrashEvents::CrashEvents(Factory make) : make_(std::move(make)) {
  if (!make_) make_ = [] { return std::make_unique<EventWatcher>(); };
  thread_ = std::thread([this] { run(); });
}

CrashEvents::~CrashEvents() {
  {
    std::lock_guard lk(mu_);
    quit_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void CrashEvents::post(std::function<void()> task) {
  {
    std::lock_guard lk(mu_);
    tasks_.push_back(std::move(task));
  }
  wake_.notify_all();
}

void CrashEvents::run() {
  std::unique_lock lk(mu_);
  for (;;) {
    wake_.wait(lk, [&] { return quit_ || !tasks_.empty(); });
    // Quitting takes effect only with an empty queue, so tasks already posted still run before the
    // destructor's join returns.
    if (tasks_.empty()) return;
    auto task = std::move(tasks_.front());
    tasks_.pop_front();
    busy_ = true;
    // Tasks lock mu_ themselves, so running one with it held would deadlock, and post would block
    // its callers meanwhile.
    lk.unlock();
    try {
      task();
    } catch (...) {
    }
    lk.lock();
    busy_ = false;
    wake_.notify_all();
  }
}

void CrashEvents::observe(const Json& ev) {
  const std::string type = event_text(ev, "type");
  if (type == "plan") {
    post([this] { watcher_ = make_(); });
  } else if (type == "test_start") {
    if (auto wall = parse_number(ev.value("wall", Json()))) {
      std::lock_guard lk(mu_);
      wall0_ = *wall;
    }
  } else if (type == "test_end") {
    // Lines up to here were the finished test's, recorded by the worker.
    post([this] {
      if (watcher_) watcher_->since(0);
    });
  }
}

std::vector<SystemEvent> CrashEvents::since_start() {
  std::vector<SystemEvent> out;
  bool done = false;
  post([&] {
    double wall0;
    {
      std::lock_guard lk(mu_);
      wall0 = wall0_;
    }
    if (watcher_) out = watcher_->since(wall0);
    std::lock_guard lk(mu_);
    done = true;
  });
  std::unique_lock lk(mu_);
  wake_.wait(lk, [&] { return done; });
  return out;
}

}  // namespace orv
