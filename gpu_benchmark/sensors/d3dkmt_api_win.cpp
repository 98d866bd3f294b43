#include "platform/dynlib.hpp"
#include "sensors/d3dkmt_reader.hpp"

namespace orv::kmt {

Api system_api() {
  // gdi32 stays loaded for the life of the process (every GUI program has
  // it anyway); the table holds plain addresses into it.
  static const DynLib gdi32("gdi32.dll");
  Api api;
  api.enum_adapters2 = gdi32.get<decltype(api.enum_adapters2)>("D3DKMTEnumAdapters2");
  api.query_adapter_info = gdi32.get<decltype(api.query_adapter_info)>("D3DKMTQueryAdapterInfo");
  api.close_adapter = gdi32.get<decltype(api.close_adapter)>("D3DKMTCloseAdapter");
  return api;
}

}  // namespace orv::kmt
