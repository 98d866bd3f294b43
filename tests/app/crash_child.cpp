// Crashes on purpose after opening the crash log in the folder given, with
// a second thread parked in a wait of its own.
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <thread>

#include "app/crash_log.hpp"

namespace {
std::mutex mu;
std::condition_variable cv;
bool parked = false;

void parked_worker() {
  std::unique_lock lk(mu);
  parked = true;
  cv.notify_all();
  cv.wait(lk, [] { return false; });
}

}  // namespace

// Outside the anonymous namespace so its name is in the dynamic symbol table.
[[gnu::noinline]] void crash_here(volatile int* p);
void crash_here(volatile int* p) { *p = 42; }

int main(int argc, char** argv) {
  if (argc < 2) return 3;
  orv::enable_crash_log(argv[1]);
  std::thread t(parked_worker);
  {
    std::unique_lock lk(mu);
    cv.wait(lk, [] { return parked; });
  }
  crash_here(nullptr);
  t.join();
  return 0;
}
