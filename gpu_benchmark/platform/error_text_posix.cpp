/*
 * Passes the standard library's error message through utf8_clean for display.
 */
#include "core/util.hpp"
#include "platform/error_text.hpp"

namespace orv {

std::string system_error_text(const std::error_code& ec) { return utf8_clean(ec.message()); }

}  // namespace orv
