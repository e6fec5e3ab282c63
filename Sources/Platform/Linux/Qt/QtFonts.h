#pragma once

#include <QFont>
#include <QStringList>
#include <optional>
#include <string_view>

namespace platform::linuxbackend {

// The faces our fonts are named after (Menlo, Monaco, Helvetica Neue) are not on a Linux
// desktop. Each stands for families of this desktop that look like it and unlike one another,
// tried in order, and last for fontconfig's own choice of its kind, so that every choice still
// draws a face of the right kind when none of them is installed.
struct StandInFace {
  bool monospaced = false;
  QStringList families;
  QFont::StyleHint hint = QFont::AnyStyle;
};

// The stand-in for a family name ("Menlo", "HelveticaNeue", "Helvetica Neue"); nothing for a
// name that needs none.
std::optional<StandInFace> standInFace(std::string_view family);

// The installed family a face name's family part names ("HelveticaNeue" is installed as
// "Helvetica Neue"); empty when fontconfig has it only by substitution or not at all.
QString installedFamily(std::string_view family);

}  // namespace platform::linuxbackend
