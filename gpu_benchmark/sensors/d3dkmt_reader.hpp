#pragma once
// GPU temperature and memory clock through the display driver model's
// kernel adapter statistics (the gdi32 thunks Task Manager reads), for any
// card maker. The interface names no card, so the reader refuses to work
// when more than one adapter reports a temperature. Only the records and
// calls used here are declared, with their Windows x86-64 layouts.
#include <cstdint>
#include <string>

#include "platform/dynlib.hpp"
#include "sensors/native_source.hpp"

namespace orv {

namespace kmt {

struct Luid {
  std::uint32_t Low;
  std::int32_t High;
};
struct Adapter {
  std::uint32_t hAdapter;
  Luid AdapterLuid;
  std::uint32_t NumOfSources;
  std::int32_t bPresentMoveRegionsPreferred;
};
static_assert(sizeof(Adapter) == 20);
struct Enum2 {
  std::uint32_t NumAdapters;
  Adapter* pAdapters;
};
static_assert(sizeof(Enum2) == 16 || sizeof(void*) != 8);
struct Query {
  std::uint32_t hAdapter;
  std::uint32_t Type;
  void* pPrivateDriverData;
  std::uint32_t PrivateDriverDataSize;
};
static_assert(sizeof(Query) == 24 || sizeof(void*) != 8);
struct Close {
  std::uint32_t hAdapter;
};
struct Perf {
  std::uint32_t PhysicalAdapterIndex;
  std::uint64_t MemoryFrequency;  // Hz
  std::uint64_t MaxMemoryFrequency;
  std::uint64_t MaxMemoryFrequencyOC;
  std::uint64_t MemoryBandwidth;
  std::uint64_t PCIEBandwidth;
  std::uint32_t FanRPM;
  std::uint32_t Power;
  std::uint32_t Temperature;  // tenths of a degree Celsius
  std::uint8_t PowerStateOverride;
};
static_assert(sizeof(Perf) == 64);

// The query type of the adapter performance data.
constexpr std::uint32_t QUERY_ADAPTER_PERF = 62;

// NTSTATUS results: 0 is success. The table is filled from gdi32, or by a
// test; a missing function leaves its pointer null.
struct Api {
  std::int32_t (*enum_adapters2)(Enum2*) = nullptr;
  std::int32_t (*query_adapter_info)(Query*) = nullptr;
  std::int32_t (*close_adapter)(Close*) = nullptr;
};

// gdi32's functions on Windows; an empty table elsewhere.
Api system_api();

}  // namespace kmt

class D3dkmtReader final : public NativeReader {
 public:
  // gdi32's functions (off Windows: does not work, "não é Windows").
  D3dkmtReader();
  // The given functions (tests).
  explicit D3dkmtReader(const kmt::Api& api);
  ~D3dkmtReader() override;

  bool ok() const override { return ok_; }
  std::string note() const override { return note_; }
  SensorSample read() override;
  void close() override;

 private:
  void setup();
  bool query(std::uint32_t handle, kmt::Perf& perf) const;
  void close_handle(std::uint32_t handle) const;

  kmt::Api api_;
  std::uint32_t handle_ = 0;
  bool has_handle_ = false;
  bool ok_ = false;
  std::string note_;
};

}  // namespace orv
