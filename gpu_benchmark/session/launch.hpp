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
#include "platform/registry.hpp"

namespace orv {

using EnvVars = std::vector<std::pair<std::string, std::string>>;
using RestoreFn = std::function<void()>;

// The per-user graphics preference key of Windows, under HKEY_CURRENT_USER:
// one string value per executable path, "GpuPreference={n};".
inline constexpr const char* GPU_PREF_KEY = "Software\\Microsoft\\DirectX\\UserGpuPreferences";

enum class LaunchOs { windows, linux_os, other };
LaunchOs current_launch_os();

// Extra environment variables for the worker and the operation that puts
// the preference back afterwards (call it exactly once).
std::pair<EnvVars, RestoreFn> prepare_gpu_launch(const std::optional<GpuEntry>& target,
                                                 const std::vector<std::string>& exes);
// Same, with the system and the registry given (tests). The registry must
// outlive the restore operation.
std::pair<EnvVars, RestoreFn> prepare_gpu_launch(const std::optional<GpuEntry>& target,
                                                 const std::vector<std::string>& exes, LaunchOs os, Registry& reg);

// The executables the worker runs as: this program's, then the base
// executable of a launcher (empty for a stand-alone build, as here).
std::vector<std::string> launch_exes();

// Whether the OpenGL context is on the chosen card, and why not.
std::pair<bool, std::string> gpu_match(const std::string& renderer, const std::string& vendor_str,
                                       const std::optional<GpuEntry>& target);

}  // namespace orv
