/*
 * Turns the colour constants of the header into what Qt paints with: one colour for a log tag, and
 * one style sheet for the window. The sheet is a text with @NAME marks, and each call fills them
 * from a table before returning it. Neither function keeps state; the constants are all they
 * share.
 */
#include "gpu_gui/style.hpp"

namespace orv::ui {

// The match is exact and case-sensitive, so "OK" gets the muted colour, as an empty tag does. The
// result points to a constant, is never null and must not be freed.
const char* tag_colour(const QString& tag) {
  if (tag == "ok") return OK;
  if (tag == "bad") return BAD;
  if (tag == "warn") return WARN;
  if (tag == "acc") return ACC;
  return MUT;
}

QString style_sheet() {
  // #start and #stop repeat the :hover and :disabled rules because an object name outranks the
  // plain QPushButton states, whose colours would not reach them.
  QString s = R"(
* { font-family: "Segoe UI", "Noto Sans", "DejaVu Sans", sans-serif; font-size: 10pt; }
QWidget#root { background: @BG; color: @FG; }
QLabel { color: @FG; background: transparent; }
QLabel[role="muted"] { color: @MUT; }
QLabel#title { font-size: 18pt; font-weight: bold; }
QFrame[role="card"] { background: @CARD; border: 1px solid @LINE; }
QFrame[role="card"] QLabel { background: @CARD; }
QLabel[role="cardtitle"] { color: @ACC; font-weight: bold; }
QLabel[role="live"] { color: @ACC; font-size: 14pt; font-weight: bold; }
QLabel#status { font-size: 11pt; font-weight: bold; }
QPushButton { background: @CARD; color: @FG; padding: 7px 12px; border: 1px solid @BORDER; }
QPushButton:hover { background: #eef1f4; }
QPushButton:disabled { background: @BG; color: #b3bcc7; }
QPushButton#start { background: @ACC; border: 1px solid @ACC; color: white; font-size: 11pt; font-weight: bold; padding: 10px 20px; }
QPushButton#start:hover { background: @ACC_HOVER; }
QPushButton#start:disabled { background: #b9dcc6; border-color: #b9dcc6; color: white; }
QPushButton#stop { background: @BAD; border: 1px solid @BAD; color: white; font-size: 11pt; font-weight: bold; padding: 10px 20px; }
QPushButton#stop:hover { background: #e05a5a; }
QPushButton#stop:disabled { background: #efc5c5; border-color: #efc5c5; color: white; }
QPushButton[role="profile"] { background: @CARD; color: @FG; padding: 9px 10px; font-weight: bold; border: 1px solid @BORDER; }
QPushButton[role="profile"]:hover { background: @ACC_SOFT; }
QPushButton[role="profile"]:checked { background: @ACC; border-color: @ACC; color: white; }
QProgressBar { background: #e3e8ed; border: none; text-align: center; color: transparent; }
QProgressBar#overall { max-height: 14px; min-height: 14px; }
QProgressBar#overall::chunk { background: @ACC; }
QProgressBar#testbar { max-height: 10px; min-height: 10px; }
QProgressBar#testbar::chunk { background: #7fcf9b; }
QComboBox { background: @CARD; color: @FG; border: 1px solid @BORDER; padding: 3px 6px; selection-background-color: @CARD; selection-color: @FG; }
QComboBox:focus { border: 1px solid @ACC; }
QComboBox::drop-down { width: 14px; border: none; }
QComboBox QAbstractItemView { background: @CARD; color: @FG; selection-background-color: @ACC_SOFT; selection-color: @FG; }
QTextEdit#log { background: @CARD; color: @FG; border: 1px solid @LINE; font-family: "Consolas", "DejaVu Sans Mono", monospace; font-size: 9pt; }
QLabel[role="link"] { color: @ACC; text-decoration: underline; }
)";
  // Longer names come before their own prefix, since the replacement works on plain text: with
  // @ACC first, @ACC_SOFT would become #2f9e57_SOFT, which is no colour. A new mark in the sheet
  // needs a row here, or it stays in the text.
  const std::pair<const char*, const char*> colours[] = {
      {"@BG", BG},     {"@CARD", CARD}, {"@FG", FG},       {"@MUT", MUT},         {"@ACC_HOVER", ACC_HOVER},
      {"@ACC_SOFT", ACC_SOFT}, {"@ACC", ACC}, {"@BAD", BAD}, {"@WARN", WARN}, {"@LINE", LINE}, {"@BORDER", BORDER}};
  for (const auto& [k, v] : colours) s.replace(k, v);
  return s;
}

}  // namespace orv::ui
