#pragma once
// Windows registry access behind an interface, so the inventory, the launch
// preference and the system description can be tested on any machine with a
// registry of their own. Off Windows the default accessor finds nothing.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orv {

enum class RegRoot { LocalMachine, CurrentUser };

struct RegValue {
  enum Kind { String, Number, Binary } kind = String;
  std::string text;               // String (REG_SZ / REG_EXPAND_SZ), UTF-8
  std::uint64_t number = 0;       // Number (REG_DWORD / REG_QWORD)
  std::vector<std::uint8_t> bytes;  // Binary (REG_BINARY and anything else)
};

class Registry {
 public:
  virtual ~Registry() = default;
  // Names of the subkeys of `key`, in enumeration order; nullopt when the
  // key cannot be opened for reading.
  virtual std::optional<std::vector<std::string>> subkeys(RegRoot root, const std::string& key) const = 0;
  // A value of `key`; nullopt when the key or the value is missing.
  virtual std::optional<RegValue> value(RegRoot root, const std::string& key, const std::string& name) const = 0;
  // Writes a string value, creating the key; false on failure.
  virtual bool set_string(RegRoot root, const std::string& key, const std::string& name, const std::string& text) = 0;
  // Deletes a value; true when it is gone afterwards (or never existed).
  virtual bool delete_value(RegRoot root, const std::string& key, const std::string& name) = 0;
};

// The machine's registry (Windows), or an empty one elsewhere.
Registry& system_registry();

}  // namespace orv
