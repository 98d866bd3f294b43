#include <windows.h>

#include <algorithm>
#include <chrono>
#include <string_view>
#include <vector>

#include "core/util.hpp"
#include "platform/process.hpp"
#include "platform/win_text.hpp"

namespace orv {

namespace fs = std::filesystem;

std::filesystem::path exe_path() {
  wchar_t buf[32768];
  DWORD n = GetModuleFileNameW(nullptr, buf, 32768);
  return n ? std::filesystem::path(std::wstring(buf, n)) : std::filesystem::path();
}

namespace {

std::wstring upper(std::wstring s) {
  CharUpperBuffW(s.data(), static_cast<DWORD>(s.size()));
  return s;
}

// The pieces of a list such as PATH or PATHEXT, blanks and quotes around
// each taken off ("C:\Program Files\x" is often written quoted).
std::vector<std::wstring> list_items(std::wstring_view list) {
  std::vector<std::wstring> out;
  for (std::size_t pos = 0; pos <= list.size();) {
    const std::size_t end = (std::min)(list.find(L';', pos), list.size());
    std::wstring item(list.substr(pos, end - pos));
    item.erase(0, item.find_first_not_of(L" \t\""));
    item.erase(item.find_last_not_of(L" \t\"") + 1);
    out.push_back(item);
    pos = end + 1;
  }
  return out;
}

// The extensions a bare name is tried with: PATHEXT's, in its order, of
// those a process can be started from (a script type it lists, .VBS or
// .JS, would be found and then fail to start).
std::vector<std::wstring> program_extensions() {
  static const std::vector<std::wstring> startable = {L".COM", L".EXE", L".BAT", L".CMD"};
  const auto listed = env_text("PATHEXT");
  std::vector<std::wstring> out;
  for (const auto& e : listed ? list_items(widen(*listed)) : startable) {
    const std::wstring ext = upper(e);
    if (std::find(startable.begin(), startable.end(), ext) != startable.end() &&
        std::find(out.begin(), out.end(), ext) == out.end())
      out.push_back(ext);
  }
  return out.empty() ? startable : out;
}

bool is_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// The program `candidate` names: the file itself when the name has an
// extension, else the first of the name with each extension added (as the
// command interpreter does); empty when none is there.
fs::path program_file(const fs::path& candidate, const std::vector<std::wstring>& extensions) {
  if (candidate.has_extension()) return is_file(candidate) ? candidate : fs::path();
  for (const auto& ext : extensions) {
    fs::path with = candidate;
    with += ext;
    if (is_file(with)) return with;
  }
  return {};
}

// A folder named in full: a drive and its root ("C:\x") or a share
// ("\\server\x"). Anything else (empty, ".", "bin", "\x", "C:x") depends
// on the current folder.
bool is_full_folder(std::wstring_view d) {
  const auto sep = [](wchar_t c) { return c == L'\\' || c == L'/'; };
  if (d.size() >= 3 && ((d[0] >= L'A' && d[0] <= L'Z') || (d[0] >= L'a' && d[0] <= L'z')) && d[1] == L':' &&
      sep(d[2]))
    return true;
  return d.size() >= 3 && sep(d[0]) && sep(d[1]) && !sep(d[2]);
}

}  // namespace

std::filesystem::path which(const std::string& program) {
  if (program.empty()) return {};
  const std::wstring name = widen(program);
  const auto extensions = program_extensions();
  // A name with a folder in it is the caller's own choice of file.
  if (name.find_first_of(L"\\/:") != std::wstring::npos) return program_file(fs::path(name), extensions);
  // A bare name: the system folder, then PATH's folders, and nothing else.
  // The system's own search would look beside this program and in the
  // current folder first, where a download or an unpacked archive can put
  // a file named as the tool we run.
  std::vector<fs::path> folders;
  wchar_t system[MAX_PATH];
  const UINT n = GetSystemDirectoryW(system, MAX_PATH);
  if (n && n < MAX_PATH) folders.emplace_back(std::wstring(system, n));
  if (const auto path = env_text("PATH"))
    for (const auto& dir : list_items(widen(*path)))
      if (is_full_folder(dir)) folders.emplace_back(dir);
  for (const auto& folder : folders)
    if (fs::path found = program_file(folder / name, extensions); !found.empty()) return found;
  return {};
}

}  // namespace orv
