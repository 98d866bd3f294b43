#pragma once
// What the history keeps of a report: the session, the card with its
// identity and model, and each test's figures. Pure functions of the
// report record.
#include <filesystem>
#include <string>

#include "core/records.hpp"
#include "history/history_store.hpp"

namespace orv {

// The card's identity from its facts (the report's `gpu` map, or a sensor
// monitor's static facts) and the service order: NVML's UUID, else its
// board serial, else the order's equipment serial, else none.
CardIdentity card_identity(const LabelMap& gpu_facts, const ServiceOrder& os = {});

// An identity value as the history keeps it: upper case, no blanks (a
// serial typed by hand matches the one printed by the driver).
std::string normalized_identity(std::string_view text);

// The folder as the history names it: absolute, without "." or "..".
std::string history_folder_key(const std::filesystem::path& folder);

// "2026-12-03 14:05:00" from the report's "03/12/2026 14:05:00" (the text
// unchanged when it is not in that form).
std::string sortable_time(const std::string& data);

// The record of the report in `folder`; `digest` is that of the bytes of
// its "resultados.json".
SessionRecord session_record(const Report& report, const std::filesystem::path& folder, const std::string& digest);

}  // namespace orv
