#pragma once
// Libraries loaded at run time (NVML, ADL, the event log, the OpenGL
// runtime probe): one loader, so a fake library in the tests goes through
// the same path.
#include <initializer_list>
#include <string>

namespace orv {

class DynLib {
 public:
  DynLib() = default;
  // Tries to load `name`; check ok() and error(). On Windows a bare file
  // name ("nvml.dll") is looked for in the system folder only, never beside
  // the program or in the current folder, where a downloaded file could be
  // waiting under a driver's name; a path loads exactly that file, its own
  // dependencies from its folder and the system folder (a driver's own
  // folder, a test's stand-in). Elsewhere the system's loader decides.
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

// Fills one slot of a library's function table with the first of `names`
// the library exports (a versioned name before its older spelling), or
// with null when it exports none of them. True when one was found.
template <class Fn>
bool bind_first(const DynLib& lib, Fn& slot, std::initializer_list<const char*> names) {
  for (const char* name : names)
    if (void* p = lib.symbol(name)) {
      slot = reinterpret_cast<Fn>(p);
      return true;
    }
  slot = nullptr;
  return false;
}

#ifdef _WIN32
// Full path (UTF-8) of `name` in the system folder, where a bare name is
// loaded from.
std::string system_library_path(const std::string& name);
#endif

}  // namespace orv
