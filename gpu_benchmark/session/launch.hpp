#pragma once
// Running the worker on the chosen card, and checking afterwards that
// OpenGL really opened there.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/records.hpp"

namespace orv {

using EnvVars = std::vector<std::pair<std::string, std::string>>;
using RestoreFn = std::function<void()>;

// The per-user graphics preference store of Windows (one string value per
// executable path). An interface so the write-and-restore logic can be
// exercised with a stand-in on any system.
class GpuPreferenceStore {
 public:
  virtual ~GpuPreferenceStore() = default;
  virtual bool open() = 0;  // create or open the key with full access
  // The value's data; nullopt when the value does not exist. Throws on an
  // access failure.
  virtual std::optional<std::string> read(const std::string& exe) = 0;
  virtual bool write(const std::string& exe, const std::string& data) = 0;
  // Deleting a value that does not exist is no error.
  virtual bool remove(const std::string& exe) = 0;
  virtual void close() = 0;
};
// The real store (HKCU\Software\Microsoft\DirectX\UserGpuPreferences);
// nullptr on systems without one.
std::unique_ptr<GpuPreferenceStore> system_gpu_preference_store();

enum class LaunchOs { windows, linux_os, other };
LaunchOs current_launch_os();

// Extra environment variables for the worker and the operation that puts
// the preference back afterwards (call it exactly once).
std::pair<EnvVars, RestoreFn> prepare_gpu_launch(const std::optional<GpuEntry>& target,
                                                 const std::vector<std::string>& exes);
// Same, with the system and the store given (tests).
std::pair<EnvVars, RestoreFn> prepare_gpu_launch(const std::optional<GpuEntry>& target,
                                                 const std::vector<std::string>& exes, LaunchOs os,
                                                 std::shared_ptr<GpuPreferenceStore> store);

// The executables the worker runs as: this program's, then the base
// executable of a launcher (empty for a stand-alone build, as here).
std::vector<std::string> launch_exes();

// Whether the OpenGL context is on the chosen card, and why not.
std::pair<bool, std::string> gpu_match(const std::string& renderer, const std::string& vendor_str,
                                       const std::optional<GpuEntry>& target);

}  // namespace orv
