/*
 * Combines two optional readers, ADL and D3DKMT, into one sensor family. Each query first asks a
 * reader whether it is ok, so a missing or failed one adds no values, and read prefers ADL and
 * lets D3DKMT fill gaps. Exceptions from the readers stop inside read, close and details.
 */
#include "sensors/native_source.hpp"

#include <fmt/format.h>

#include "core/util.hpp"

namespace orv {

bool NativeSource::works() const { return (r_.adl && r_.adl->ok()) || (r_.d3dkmt && r_.d3dkmt->ok()); }

std::string NativeSource::provider() const {
  std::vector<std::string> parts;
  if (r_.adl && r_.adl->ok()) parts.emplace_back("AMD ADL (driver Radeon)");
  if (r_.d3dkmt && r_.d3dkmt->ok()) parts.emplace_back("WDDM/D3DKMT (Windows)");
  return join(parts, " + ");
}

void NativeSource::fill_facts(CardFacts& facts) const {
  if (r_.adl && r_.adl->ok()) {
    std::string n = r_.adl->name();
    if (!n.empty()) facts.static_info["Nome (AMD ADL)"] = n;
  }
}

SensorSample NativeSource::read() {
  // Declared outside the try, so that values ADL has already given survive a throw from the D3DKMT
  // read.
  SensorSample got;
  try {
    if (r_.adl && r_.adl->ok()) got = r_.adl->read();
    if (!got[SensorColumn::temp] && r_.d3dkmt && r_.d3dkmt->ok()) {
      SensorSample k = r_.d3dkmt->read();
      for (SensorColumn c : {SensorColumn::temp, SensorColumn::mclock})
        if (!got[c] && k[c]) got[c] = k[c];
    }
  } catch (...) {
  }
  SensorSample out;
  // Copies only the columns in KEYS, so anything else a reader set is dropped here.
  for (SensorColumn c : KEYS) out[c] = got[c];
  return out;
}

void NativeSource::close() {
  for (auto* r : {r_.adl.get(), r_.d3dkmt.get()}) {
    if (!r) continue;
    // Each reader has its own try, so a throw while closing ADL does not keep D3DKMT open.
    try {
      r->close();
    } catch (...) {
    }
  }
}

std::vector<std::string> NativeSource::details() {
  std::vector<std::string> lines;
  try {
    if (r_.adl) {
      std::string line = "  ADL: " + (r_.adl->ok() ? std::string("ok") : r_.adl->note());
      if (std::string n = r_.adl->name(); !n.empty()) line += " (" + n + ")";
      lines.push_back(line);
      if (r_.adl->ok()) {
        auto entries = r_.adl->dump();
        // Eight entries go on a line: 19 entries give lines of 8, 8 and 3.
        for (std::size_t i = 0; i < entries.size(); i += 8) {
          std::vector<std::string> chunk(entries.begin() + static_cast<std::ptrdiff_t>(i),
                                         entries.begin() + static_cast<std::ptrdiff_t>(std::min(i + 8, entries.size())));
          lines.push_back("    PMLog " + join(chunk, "  "));
        }
      }
    }
    if (r_.d3dkmt) {
      std::string line = "  D3DKMT: " + (r_.d3dkmt->ok() ? std::string("ok") : r_.d3dkmt->note());
      if (r_.d3dkmt->ok())
        if (auto t = r_.d3dkmt->read()[SensorColumn::temp]) line += fmt::format(" (temp {:.0f} °C)", *t);
      lines.push_back(line);
    }
  } catch (...) {
  }
  return lines;
}

}  // namespace orv
