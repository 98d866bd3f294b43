// nvidia-smi's answers: the input's first line is the device list
// ("index, name"), the rest the query row, as the program prints them.
#include <cstdint>
#include <string>

#include "sensors/smi_source.hpp"

using namespace orv;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto nl = text.find('\n');
  const std::string list = nl == std::string::npos ? text : text.substr(0, nl);
  const std::string row = nl == std::string::npos ? text : text.substr(nl + 1);
  CommandRunner run = [&](const std::vector<std::string>& cmd, double) {
    for (const auto& a : cmd)
      if (a.rfind("--query-gpu=index,name", 0) == 0) return list;
    return row;
  };
  ProgramProbe present = [](const std::string&) { return true; };
  for (const char* hint : {"", "NVIDIA GeForce RTX 3070"}) {
    CardFacts facts;
    if (auto src = SmiSource::start(run, present, hint, facts)) (void)src->read();
  }
  return 0;
}
