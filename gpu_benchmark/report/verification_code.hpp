#pragma once
// The verification code printed on every report: a short, read-aloud form
// of the digest of the folder's "resultados.json". The shop's history keeps
// the whole digest, so it can tell later whether a folder's results are
// still the ones it recorded.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orv {

// BLAKE2b-256 of the bytes, as 64 lower-case hexadecimal digits.
std::string report_digest(std::string_view bytes);

// "K7QF-2M9X-HT4B": the digest's first 60 bits in Crockford's base-32
// alphabet (no I, L, O or U to mishear), three groups of four. Empty for a
// text that is not a digest.
std::string verification_code(std::string_view digest_hex);

// The code of the "resultados.json" in `folder`; empty when it cannot be
// read.
std::string results_file_code(const std::filesystem::path& folder);

// A code as a person typed or read it (any case, spaces or dashes, O for 0,
// I or L for 1) in the printed form; nullopt when it cannot be one.
std::optional<std::string> normalize_code(std::string_view typed);

}  // namespace orv
