/*
 * Maps the Registry interface onto the Win32 calls, turning UTF-8 names and texts into UTF-16 on
 * the way in and back on the way out. Each operation opens its own key and leaves the closing to a
 * Key, so no handle outlives a call on any return path. Callers share the one stateless object
 * that system_registry hands out.
 */
#include <windows.h>

#include "platform/registry.hpp"
#include "platform/win_text.hpp"

namespace orv {

namespace {

HKEY root_key(RegRoot r) { return r == RegRoot::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER; }

struct Key {
  HKEY h = nullptr;
  ~Key() {
    if (h) RegCloseKey(h);
  }
};

class WinRegistry final : public Registry {
 public:
  std::optional<std::vector<std::string>> subkeys(RegRoot root, const std::string& key) const override {
    Key k;
    if (RegOpenKeyExW(root_key(root), widen(key).c_str(), 0, KEY_READ, &k.h) != ERROR_SUCCESS) return std::nullopt;
    std::vector<std::string> out;
    for (DWORD i = 0;; ++i) {
      wchar_t name[256];
      DWORD len = 256;
      // len goes in as the buffer's capacity and comes back as the name's length, so it is set
      // afresh each round. 256 holds the longest key name, 255 characters, plus its terminator.
      // Any error ends the list, normally the one for no more entries.
      if (RegEnumKeyExW(k.h, i, name, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
      out.push_back(narrow(std::wstring_view(name, len)));
    }
    return out;
  }

  std::optional<RegValue> value(RegRoot root, const std::string& key, const std::string& name) const override {
    Key k;
    if (RegOpenKeyExW(root_key(root), widen(key).c_str(), 0, KEY_READ, &k.h) != ERROR_SUCCESS) return std::nullopt;
    const std::wstring wname = widen(name);
    DWORD type = 0, size = 0;
    // The first query has no buffer and only learns the size; the second fetches the data.
    if (RegQueryValueExW(k.h, wname.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return std::nullopt;
    std::vector<std::uint8_t> data(size);
    if (RegQueryValueExW(k.h, wname.c_str(), nullptr, &type, data.data(), &size) != ERROR_SUCCESS) return std::nullopt;
    data.resize(size);
    RegValue v;
    if (type == REG_SZ || type == REG_EXPAND_SZ) {
      std::wstring w(reinterpret_cast<const wchar_t*>(data.data()), data.size() / sizeof(wchar_t));
      while (!w.empty() && w.back() == L'\0') w.pop_back();
      v.kind = RegValue::String;
      v.text = narrow(w);
    } else if ((type == REG_DWORD && data.size() >= 4) || (type == REG_QWORD && data.size() >= 8)) {
      v.kind = RegValue::Number;
      // Joins the little-endian bytes: 10 27 00 00 gives 0x2710, that is 10000. Numbers with too
      // few bytes end up as Binary below.
      for (std::size_t i = 0; i < (type == REG_DWORD ? 4u : 8u); ++i)
        v.number |= static_cast<std::uint64_t>(data[i]) << (8 * i);
    } else {
      v.kind = RegValue::Binary;
      v.bytes = std::move(data);
    }
    return v;
  }

  bool set_string(RegRoot root, const std::string& key, const std::string& name, const std::string& text) override {
    Key k;
    if (RegCreateKeyExW(root_key(root), widen(key).c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &k.h, nullptr) !=
        ERROR_SUCCESS)
      return false;
    const std::wstring w = widen(text);
    // The size is in bytes and includes the terminator: "abc" takes (3 + 1) * 2 = 8.
    return RegSetValueExW(k.h, widen(name).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(w.c_str()),
                          static_cast<DWORD>((w.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
  }

  bool delete_value(RegRoot root, const std::string& key, const std::string& name) override {
    Key k;
    LONG rc = RegOpenKeyExW(root_key(root), widen(key).c_str(), 0, KEY_SET_VALUE, &k.h);
    // A missing key or value is already the wanted result, so both count as success.
    if (rc == ERROR_FILE_NOT_FOUND) return true;
    if (rc != ERROR_SUCCESS) return false;
    rc = RegDeleteValueW(k.h, widen(name).c_str());
    return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND;
  }
};

}  // namespace

Registry& system_registry() {
  static WinRegistry reg;
  return reg;
}

}  // namespace orv
