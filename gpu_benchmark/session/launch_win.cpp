#include <windows.h>

#include <stdexcept>

#include "platform/win_text.hpp"
#include "session/launch.hpp"

namespace orv {

namespace {

class RegistryPreferenceStore : public GpuPreferenceStore {
 public:
  ~RegistryPreferenceStore() override { close(); }

  bool open() override {
    return RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\DirectX\\UserGpuPreferences", 0, nullptr, 0,
                           KEY_ALL_ACCESS, nullptr, &key_, nullptr) == ERROR_SUCCESS;
  }

  std::optional<std::string> read(const std::string& exe) override {
    std::wstring name = widen(exe);
    DWORD size = 0;
    LSTATUS rc = RegGetValueW(key_, nullptr, name.c_str(), RRF_RT_REG_SZ, nullptr, nullptr, &size);
    if (rc == ERROR_FILE_NOT_FOUND) return std::nullopt;
    if (rc != ERROR_SUCCESS) throw std::runtime_error("RegGetValueW");
    std::wstring data(size / sizeof(wchar_t) + 1, L'\0');
    rc = RegGetValueW(key_, nullptr, name.c_str(), RRF_RT_REG_SZ, nullptr, data.data(), &size);
    if (rc != ERROR_SUCCESS) throw std::runtime_error("RegGetValueW");
    data.resize(wcslen(data.c_str()));
    return narrow(data);
  }

  bool write(const std::string& exe, const std::string& data) override {
    std::wstring name = widen(exe), value = widen(data);
    return RegSetValueExW(key_, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
  }

  bool remove(const std::string& exe) override {
    LSTATUS rc = RegDeleteValueW(key_, widen(exe).c_str());
    return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND;
  }

  void close() override {
    if (key_) RegCloseKey(key_);
    key_ = nullptr;
  }

 private:
  HKEY key_ = nullptr;
};

}  // namespace

LaunchOs current_launch_os() { return LaunchOs::windows; }

std::unique_ptr<GpuPreferenceStore> system_gpu_preference_store() {
  return std::make_unique<RegistryPreferenceStore>();
}

}  // namespace orv
