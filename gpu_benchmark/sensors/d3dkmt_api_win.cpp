#include "platform/dynlib.hpp"
#include "sensors/d3dkmt_reader.hpp"

namespace orv::kmt {

Api system_api() {
  // gdi32 stays loaded for the life of the process (every GUI program has
  // it anyway); the table holds plain addresses into it.
  static const DynLib gdi32("gdi32.dll");
  Api api;
  bind_first(gdi32, api.enum_adapters2, {"D3DKMTEnumAdapters2"});
  bind_first(gdi32, api.query_adapter_info, {"D3DKMTQueryAdapterInfo"});
  bind_first(gdi32, api.close_adapter, {"D3DKMTCloseAdapter"});
  return api;
}

}  // namespace orv::kmt
