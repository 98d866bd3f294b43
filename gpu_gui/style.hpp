#pragma once
// The window's colours and the one style sheet built from them.
#include <QString>

namespace orv::ui {

inline constexpr const char* BG = "#f3f5f7";
inline constexpr const char* CARD = "#ffffff";
inline constexpr const char* FG = "#1f2937";
inline constexpr const char* MUT = "#6b7280";
inline constexpr const char* ACC = "#2f9e57";
inline constexpr const char* ACC_HOVER = "#37b365";
inline constexpr const char* ACC_SOFT = "#e7f5ec";
inline constexpr const char* OK = "#2f9e57";
inline constexpr const char* BAD = "#d64545";
inline constexpr const char* WARN = "#b9770e";
inline constexpr const char* LINE = "#dde2e8";
inline constexpr const char* BORDER = "#cfd6de";

// The colour of a log tag: "mut" (and anything unknown), "ok", "bad",
// "warn", "acc".
const char* tag_colour(const QString& tag);

// Widgets are told apart by object names and the "role" property: cards
// ("card"), muted labels ("muted"), live values ("live"), the start, stop
// and profile buttons, the two progress bars.
QString style_sheet();

}  // namespace orv::ui
