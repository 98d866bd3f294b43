#pragma once
// nvidia-smi, run once per reading: the NVIDIA fall-back when NVML cannot
// start. Holds no resource between readings.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/process.hpp"
#include "sensors/family.hpp"

namespace orv {

// Whether a program can be found on the search path.
using ProgramProbe = std::function<bool(const std::string&)>;
ProgramProbe default_program_probe();

class SmiSource final : public SensorFamily {
 public:
  // The nvidia-smi start: null when the program is absent or its query
  // row has fewer than ten fields. May move facts.gpu_index to the device
  // whose name matches `hint`.
  static std::unique_ptr<SmiSource> start(const CommandRunner& run, const ProgramProbe& has_program,
                                          const std::string& hint, CardFacts& facts);
  SensorSample read() override;

 private:
  SmiSource(CommandRunner run, int gpu_index) : run_(std::move(run)), gpu_index_(gpu_index) {}
  CommandRunner run_;
  int gpu_index_;
};

}  // namespace orv
