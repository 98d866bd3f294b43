#pragma once
// The Windows "native" family: AMD ADL for Radeon cards combined with the
// kernel adapter statistics (D3DKMT) that the display driver model offers
// for any card. The two readers are built behind one small interface so
// that the family's composition (which values come from whom, the
// provider text, the diagnostic details) does not depend on how each
// reader talks to its driver.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sensors/family.hpp"

namespace orv {

class NativeReader {
 public:
  virtual ~NativeReader() = default;
  virtual bool ok() const = 0;
  // Why the reader does not work ("" when it does).
  virtual std::string note() const = 0;
  // The adapter the reader chose, "" when none.
  virtual std::string name() const { return {}; }
  // The plausible values of one reading; empty when nothing was read.
  virtual SensorSample read() = 0;
  // Raw entries for the diagnostic text ("{slot}={value}").
  virtual std::vector<std::string> dump() { return {}; }
  virtual void close() {}
};

struct NativeReaders {
  std::unique_ptr<NativeReader> adl;
  std::unique_ptr<NativeReader> d3dkmt;
};

// Builds the two readers for a card index and name hint; nullopt when the
// family does not exist on this system (anything but Windows).
using NativeFactory = std::function<std::optional<NativeReaders>(int gpu_index, const std::string& hint)>;
NativeFactory default_native_factory();

class NativeSource final : public SensorFamily {
 public:
  explicit NativeSource(NativeReaders readers) : r_(std::move(readers)) {}
  // Whether either reader works (the start's success).
  bool works() const;
  // "AMD ADL (driver Radeon)" and/or "WDDM/D3DKMT (Windows)", joined by " + ".
  std::string provider() const;
  // "Nome (AMD ADL)" when ADL works and knows its adapter's name.
  void fill_facts(CardFacts& facts) const;
  // ADL values; D3DKMT's temp and mclock only when ADL gave no temperature.
  // Only columns of KEYS are taken.
  SensorSample read() override;
  void close() override;
  // The "Detalhes técnicos" lines of the monitor's diagnostic text.
  std::vector<std::string> details();

 private:
  NativeReaders r_;
};

}  // namespace orv
