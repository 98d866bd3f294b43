#pragma once
// Shared pieces of the fuzz harnesses: a failed property aborts (libFuzzer
// then keeps the input), and the exceptions a reader is documented to throw
// on bad input are not findings.
#include <cstdio>
#include <cstdlib>
#include <exception>

namespace orv::fuzz {

inline void require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "property failed: %s\n", what);
    std::abort();
  }
}

// Runs fn; a std::exception (a refused input) is fine, anything else is not.
template <class F>
void ignore_errors(F&& fn) {
  try {
    fn();
  } catch (const std::exception&) {
  }
}

}  // namespace orv::fuzz
