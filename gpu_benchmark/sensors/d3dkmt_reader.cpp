/*
 * Reads one GPU's temperature and memory clock through a small table of gdi32 calls. setup()
 * enumerates the adapters, probes each with query() and keeps a handle only when exactly one
 * reports a plausible temperature; otherwise ok_ stays false and note_ holds the cause. read()
 * queries the kept handle afresh on each call. After close(), read() returns a default sample.
 */
#include "sensors/d3dkmt_reader.hpp"

#include <algorithm>
#include <exception>
#include <vector>

namespace orv {

namespace {

// Plausible temperatures in tenths of a degree, both ends included.
bool plausible_temp(std::uint32_t tenths) { return tenths >= 100 && tenths <= 1300; }

}  // namespace

D3dkmtReader::D3dkmtReader() {
#ifdef _WIN32
  api_ = kmt::system_api();
  setup();
#else
  note_ = "não é Windows";
#endif
}

D3dkmtReader::D3dkmtReader(const kmt::Api& api) : api_(api) { setup(); }

D3dkmtReader::~D3dkmtReader() { close(); }

bool D3dkmtReader::query(std::uint32_t handle, kmt::Perf& perf) const {
  // Zeroed first, so a temperature the call leaves unwritten stays 0 and fails plausible_temp().
  perf = kmt::Perf{};
  kmt::Query q{};
  q.hAdapter = handle;
  q.Type = kmt::QUERY_ADAPTER_PERF;
  q.pPrivateDriverData = &perf;
  q.PrivateDriverDataSize = sizeof perf;
  return api_.query_adapter_info && api_.query_adapter_info(&q) == 0;
}

void D3dkmtReader::close_handle(std::uint32_t handle) const {
  if (!api_.close_adapter) return;
  kmt::Close c{handle};
  try {
    api_.close_adapter(&c);
  } catch (...) {
  }
}

void D3dkmtReader::setup() {
  try {
    // Older Windows versions (and Wine) lack some of the functions.
    std::string absent;
    if (!api_.enum_adapters2) absent += " D3DKMTEnumAdapters2";
    if (!api_.query_adapter_info) absent += " D3DKMTQueryAdapterInfo";
    if (!api_.close_adapter) absent += " D3DKMTCloseAdapter";
    if (!absent.empty()) {
      // Each name is added with a leading space, so a space past index 0 means at least two are
      // absent.
      const bool several = absent.find(' ', 1) != std::string::npos;
      note_ = std::string("erro: gdi32 sem ") + (several ? "as funções" : "a função") + absent;
      return;
    }
    kmt::Enum2 e{};
    api_.enum_adapters2(&e);  // learns the count; its status tells nothing more
    if (e.NumAdapters == 0) {
      note_ = "nenhum adaptador WDDM";
      return;
    }
    std::vector<kmt::Adapter> adapters(e.NumAdapters);
    e.pAdapters = adapters.data();
    if (api_.enum_adapters2(&e) != 0) {
      note_ = "D3DKMTEnumAdapters2 falhou";
      return;
    }
    std::vector<std::uint32_t> kept;
    // The second call may rewrite NumAdapters; the smaller count keeps the loop inside the buffer
    // sized from the first.
    const std::size_t n = std::min<std::size_t>(e.NumAdapters, adapters.size());
    for (std::size_t i = 0; i < n; ++i) {
      kmt::Perf perf;
      if (query(adapters[i].hAdapter, perf) && plausible_temp(perf.Temperature))
        kept.push_back(adapters[i].hAdapter);
      else
        close_handle(adapters[i].hAdapter);
    }
    if (kept.empty()) {
      note_ = "o driver não expõe temperatura via WDDM";
      return;
    }
    if (kept.size() > 1) {
      // None is kept, so every handle must be given back here; close() only knows handle_.
      for (auto h : kept) close_handle(h);
      note_ = "mais de um adaptador expõe sensores WDDM; a GPU é escolhida pelo ADL/NVML";
      return;
    }
    handle_ = kept.front();
    has_handle_ = true;
    ok_ = true;
  } catch (const std::exception& e) {
    ok_ = false;
    note_ = std::string("erro: ") + e.what();
  }
}

SensorSample D3dkmtReader::read() {
  SensorSample out;
  if (!ok_ || !has_handle_) return out;
  try {
    kmt::Perf perf;
    if (!query(handle_, perf)) return out;
    if (plausible_temp(perf.Temperature)) out[SensorColumn::temp] = perf.Temperature / 10.0;
    double f = static_cast<double>(perf.MemoryFrequency);
    // Hz to MHz: 1750000000 becomes 1750. Values up to 1000000 stay as they are, and the range
    // check below drops a 0.
    if (f > 1000000) f /= 1000000;
    if (f >= 100 && f <= 10000) out[SensorColumn::mclock] = f;
  } catch (...) {
  }
  return out;
}

void D3dkmtReader::close() {
  if (has_handle_) close_handle(handle_);
  // Cleared so that the destructor, running after an explicit close(), does not close the handle
  // twice.
  has_handle_ = false;
  ok_ = false;
}

}  // namespace orv
