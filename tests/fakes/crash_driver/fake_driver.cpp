// A stand-in for a graphics driver's library that crashes inside its own
// code: loaded by the test program only after the crash log was opened, as
// a real driver is loaded once the test window opens.
#include <windows.h>

namespace {

[[gnu::noinline]] void write_through(volatile int* target, int value) { *target = value; }

[[gnu::noinline]] void submit_frame(volatile int* commands) {
  write_through(commands, 1);
  write_through(commands + 1, 2);
}

}  // namespace

extern "C" __declspec(dllexport) void fake_driver_draw() { submit_frame(nullptr); }
