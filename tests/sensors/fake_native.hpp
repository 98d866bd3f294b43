/*
 * Supplies canned native readers for the monitor tests. Each reader answers from the script it was
 * built with, unchanged from call to call, while two helpers build the reader bundle and the
 * sample values that go into such a script.
 */
#pragma once
// Scripted stand-ins for the two Windows native readers.
#include <memory>
#include <string>
#include <vector>

#include "sensors/native_source.hpp"
#include "test_support.hpp"

namespace orv::test {

struct ReaderScript {
  bool ok = false;
  std::string note;
  std::string name;
  SensorSample values;
  std::vector<std::string> dump;
  int* closed = nullptr;  // counts close() calls when set
};

class ScriptedReader final : public NativeReader {
 public:
  explicit ScriptedReader(ReaderScript s) : s_(std::move(s)) {}
  bool ok() const override { return s_.ok; }
  std::string note() const override { return s_.note; }
  std::string name() const override { return s_.name; }
  SensorSample read() override { return s_.values; }
  std::vector<std::string> dump() override { return s_.dump; }
  void close() override {
    if (s_.closed) ++*s_.closed;
  }

 private:
  ReaderScript s_;
};

// An absent script leaves its slot untouched, so a test can tell a reader that was never made from
// one that exists but reports ok false.
inline NativeReaders readers(std::optional<ReaderScript> adl, std::optional<ReaderScript> kmt) {
  NativeReaders r;
  if (adl) r.adl = std::make_unique<ScriptedReader>(*adl);
  if (kmt) r.d3dkmt = std::make_unique<ScriptedReader>(*kmt);
  return r;
}

inline SensorSample values(std::initializer_list<std::pair<const char*, double>> kv) {
  SensorSample v;
  for (const auto& [k, x] : kv) v[column(k)] = x;
  return v;
}

}  // namespace orv::test
