#include <windows.h>

#include "platform/win_text.hpp"
#include "sensors/gpuz_reader.hpp"

namespace orv {

namespace {

// A read-only view of GPU-Z's block. The mapping handle is closed once the
// view exists (the view keeps the section alive), and the view is unmapped
// when the reader drops it, so repeated re-opening does not pile up views.
class WinGpuzView final : public GpuzView {
 public:
  WinGpuzView(const void* base, std::size_t region) : base_(base), region_(region) {}
  ~WinGpuzView() override {
    if (base_) UnmapViewOfFile(base_);
  }
  const unsigned char* data() const override { return static_cast<const unsigned char*>(base_); }
  std::size_t region_size() const override { return region_; }

 private:
  const void* base_;
  std::size_t region_;
};

}  // namespace

GpuzOpener default_gpuz_opener() {
  return []() -> GpuzOpen {
    HANDLE h = OpenFileMappingW(FILE_MAP_READ, FALSE, widen(GPUZ_NAME).c_str());
    if (!h) return {};  // GPU-Z is not running (or hides its block): try again later
    void* base = MapViewOfFile(h, FILE_MAP_READ, 0, 0, 0);
    if (!base) {
      CloseHandle(h);
      return {};
    }
    CloseHandle(h);
    MEMORY_BASIC_INFORMATION mbi{};
    if (VirtualQuery(base, &mbi, sizeof mbi) == 0) {
      std::string err = last_error_text();
      UnmapViewOfFile(base);
      return {nullptr, err};
    }
    return {std::make_unique<WinGpuzView>(base, static_cast<std::size_t>(mbi.RegionSize)), {}};
  };
}

}  // namespace orv
