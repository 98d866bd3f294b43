/*
 * Steers a worker onto a chosen graphics card before it starts, then judges from the OpenGL
 * strings whether it landed there. On Linux the steering is environment variables, which need no
 * undoing; on Windows it is one registry value per executable, with the earlier data held by the
 * returned restore operation. Without a target nothing is changed and every renderer is accepted.
 * The check goes from vendor to model words to integrated or dedicated, and the first test able to
 * decide ends it.
 */
#include <filesystem>

#include <cctype>

#include "core/util.hpp"
#include "inventory/gpu_list.hpp"
#include "platform/process.hpp"
#include "session/launch.hpp"

namespace orv {

std::pair<EnvVars, RestoreFn> prepare_gpu_launch(const std::optional<GpuEntry>& target,
                                                 const std::vector<std::string>& exes) {
  return prepare_gpu_launch(target, exes, current_launch_os(), system_registry());
}

std::pair<EnvVars, RestoreFn> prepare_gpu_launch(const std::optional<GpuEntry>& target,
                                                 const std::vector<std::string>& exes, LaunchOs os, Registry& reg) {
  RestoreFn nothing = [] {};
  if (!target) return {{}, nothing};
  const bool high_perf = !target->integrated;

  if (os == LaunchOs::linux_os) {
    EnvVars vars;
    // An integrated target adds no variables, so the worker starts with the environment it would
    // have had anyway.
    if (high_perf) {
      vars.emplace_back("DRI_PRIME", "1");
      if (target->vendor == "nvidia") {
        vars.emplace_back("__NV_PRIME_RENDER_OFFLOAD", "1");
        vars.emplace_back("__GLX_VENDOR_LIBRARY_NAME", "nvidia");
      }
    }
    return {vars, nothing};
  }
  if (os != LaunchOs::windows) return {{}, nothing};

  // Undo list: the earlier data of every value written, in writing order.
  auto undo = std::make_shared<std::vector<std::pair<std::string, std::optional<std::string>>>>();
  try {
    const std::string data = high_perf ? "GpuPreference=2;" : "GpuPreference=1;";
    std::vector<std::string> done;
    for (const auto& e : exes) {
      if (e.empty()) continue;
      std::error_code ec;
      std::string path = path_utf8(std::filesystem::absolute(utf8_path(e), ec));
      if (ec) path = e;
      // launch_exes names the same file twice. Without this skip the second pass would read the
      // value just written as the earlier one, and the restore would end by writing
      // "GpuPreference=2;" back.
      bool seen = false;
      for (const auto& d : done) seen = seen || d == path;
      if (seen) continue;
      // Stays empty when the value did not exist, which tells the restore to delete it instead of
      // writing it.
      std::optional<std::string> before;
      if (auto v = reg.value(RegRoot::CurrentUser, GPU_PREF_KEY, path)) before = v->text;
      if (!reg.set_string(RegRoot::CurrentUser, GPU_PREF_KEY, path, data)) throw std::runtime_error("write");
      undo->emplace_back(path, before);
      done.push_back(path);
    }
  } catch (...) {
    // A preference that could not be written only means the worker may
    // start on another card; the renderer check then refuses the run.
    return {{}, nothing};
  }
  // The list is shared, so copies of the restore operation use the same entries; the registry is
  // held by plain pointer.
  Registry* r = &reg;
  RestoreFn restore = [r, undo] {
    try {
      for (const auto& [path, before] : *undo) {
        bool ok = before ? r->set_string(RegRoot::CurrentUser, GPU_PREF_KEY, path, *before)
                         : r->delete_value(RegRoot::CurrentUser, GPU_PREF_KEY, path);
        if (!ok) break;
      }
    } catch (...) {
    }
  };
  return {{}, restore};
}

std::vector<std::string> launch_exes() {
  // A stand-alone build runs as itself: both entries name the same file.
  std::string self = path_utf8(exe_path());
  return {self, self};
}

}  // namespace orv

namespace orv {

std::pair<bool, std::string> gpu_match(const std::string& renderer, const std::string& vendor_str,
                                       const std::optional<GpuEntry>& target) {
  if (!target) return {true, ""};
  const std::string joined = renderer + " " + vendor_str;
  const std::string gv = gpu_vendor(joined);
  const std::string& tv = target->vendor;
  // An unrecognised vendor on either side proves nothing, so the decision passes to the model
  // words.
  if (!gv.empty() && !tv.empty() && gv != tv) {
    auto up = [](std::string s) {
      for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      return s;
    };
    return {false, "fabricante diferente (" + up(gv) + " em vez de " + up(tv) + ")"};
  }
  auto tokens = model_tokens(target->name);
  // One shared word is enough, and a name that gives tokens is settled here either way.
  if (!tokens.empty()) {
    auto words = name_words(joined);
    for (const auto& t : tokens)
      if (words.count(t)) return {true, ""};
    return {false, "modelo diferente"};
  }
  const bool renderer_integrated = is_integrated(renderer);
  if (!target->integrated && renderer_integrated) return {false, "o OpenGL usou uma GPU integrada"};
  // Known but different vendors were refused above, so the equality keeps a half-known pair, with
  // one vendor empty, from being refused on this ground.
  if (target->integrated && !renderer_integrated && gv == tv) return {false, "o OpenGL usou a GPU dedicada"};
  return {true, ""};
}

}  // namespace orv
