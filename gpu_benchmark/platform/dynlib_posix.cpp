/*
 * Loads a shared library with dlopen and looks up its symbols; a move leaves the source without a
 * handle, so dlclose runs once for each load.
 */
#include <dlfcn.h>

#include "platform/dynlib.hpp"

namespace orv {

DynLib::DynLib(const std::string& name) {
  // RTLD_NOW makes unresolved functions fail here, not at their first call.
  handle_ = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* e = dlerror();
    error_ = e ? e : ("não foi possível carregar " + name);
  }
}
DynLib::~DynLib() {
  if (handle_) dlclose(handle_);
}
DynLib::DynLib(DynLib&& o) noexcept : handle_(o.handle_), error_(std::move(o.error_)) { o.handle_ = nullptr; }
DynLib& DynLib::operator=(DynLib&& o) noexcept {
  if (this != &o) {
    if (handle_) dlclose(handle_);
    handle_ = o.handle_;
    error_ = std::move(o.error_);
    o.handle_ = nullptr;
  }
  return *this;
}
void* DynLib::symbol(const char* name) const { return handle_ ? dlsym(handle_, name) : nullptr; }

}  // namespace orv
