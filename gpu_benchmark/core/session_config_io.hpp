#pragma once
// "config_execucao.json": the session configuration as a file, written by
// the command line and the desktop window, read back by the worker.
#include <string>

#include "core/records.hpp"

namespace orv {

inline constexpr const char* CONFIG_FILE_NAME = "config_execucao.json";

// The record as JSON indented by two spaces, non-ASCII characters as they
// are, written in one piece. Throws std::runtime_error (Portuguese message)
// when the file cannot be written.
void write_session_config(const SessionConfig& cfg, const std::string& path);

// Reads the file back. Throws std::runtime_error with a Portuguese message
// when it is missing, unreadable, not JSON or lacks a required key.
SessionConfig read_session_config(const std::string& path);

}  // namespace orv
