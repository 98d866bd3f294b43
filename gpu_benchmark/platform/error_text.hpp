#pragma once
// The system's own description of an error, for messages a person reads.
#include <string>
#include <system_error>

namespace orv {

// As UTF-8, in the system's language, without a final full stop. On
// Windows the standard library's message() gives the legacy code page's
// bytes (accents of a Portuguese Windows come out garbled); this asks the
// system in UTF-16 instead.
std::string system_error_text(const std::error_code& ec);

}  // namespace orv
