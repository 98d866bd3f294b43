#pragma once
// Libraries loaded at run time (NVML, ADL, the OpenGL runtime probe):
// one loader, so a fake library in the tests goes through the same path.
#include <string>

namespace orv {

class DynLib {
 public:
  DynLib() = default;
  // Tries to load `name`; check ok() and error().
  explicit DynLib(const std::string& name);
  ~DynLib();
  DynLib(DynLib&& o) noexcept;
  DynLib& operator=(DynLib&& o) noexcept;
  DynLib(const DynLib&) = delete;
  DynLib& operator=(const DynLib&) = delete;

  bool ok() const { return handle_ != nullptr; }
  const std::string& error() const { return error_; }
  // Address of a symbol, or nullptr.
  void* symbol(const char* name) const;
  template <class Fn>
  Fn get(const char* name) const {
    return reinterpret_cast<Fn>(symbol(name));
  }

 private:
  void* handle_ = nullptr;
  std::string error_;
};

}  // namespace orv
