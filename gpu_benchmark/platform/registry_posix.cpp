#include "platform/registry.hpp"

namespace orv {

namespace {
// No registry outside Windows: every key is missing and nothing is written.
class NoRegistry final : public Registry {
 public:
  std::optional<std::vector<std::string>> subkeys(RegRoot, const std::string&) const override { return std::nullopt; }
  std::optional<RegValue> value(RegRoot, const std::string&, const std::string&) const override { return std::nullopt; }
  bool set_string(RegRoot, const std::string&, const std::string&, const std::string&) override { return false; }
  bool delete_value(RegRoot, const std::string&, const std::string&) override { return true; }
};
}  // namespace

Registry& system_registry() {
  static NoRegistry reg;
  return reg;
}

}  // namespace orv
