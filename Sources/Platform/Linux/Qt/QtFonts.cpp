#include "Platform/Linux/Qt/QtFonts.h"

#include <QFontDatabase>
#include <cctype>
#include <string>

namespace platform::linuxbackend {

std::optional<StandInFace> standInFace(std::string_view family) {
  std::string name;
  for (char c : family) {
    if (c != ' ') name += c;
  }
  // Debian's fonts-dejavu-core draws the desktop's own sans and monospace; fonts-liberation2 and
  // fonts-go give these three faces of their own.
  if (name == "Menlo")
    return StandInFace{true, {"Liberation Mono", "Cousine", "monospace"}, QFont::Monospace};
  if (name == "Monaco")
    return StandInFace{
        true, {"Go Mono", "Nimbus Mono PS", "FreeMono", "monospace"}, QFont::TypeWriter};
  if (name == "HelveticaNeue" || name == "Helvetica")
    return StandInFace{
        false, {"Liberation Sans", "Nimbus Sans", "Arimo", "sans-serif"}, QFont::Helvetica};
  return std::nullopt;
}

QString installedFamily(std::string_view family) {
  std::string spaced;
  for (std::size_t i = 0; i < family.size(); ++i) {
    if (i > 0 && std::isupper(static_cast<unsigned char>(family[i])) &&
        std::islower(static_cast<unsigned char>(family[i - 1])))
      spaced += ' ';
    spaced += family[i];
  }
  for (const std::string& candidate : {std::string(family), spaced}) {
    QString name = QString::fromStdString(candidate);
    // hasFamily also answers for fontconfig's aliases ("Helvetica" for another face).
    if (!candidate.empty() && QFontDatabase::hasFamily(name) &&
        QFontDatabase::families().contains(name, Qt::CaseInsensitive))
      return name;
  }
  return {};
}

}  // namespace platform::linuxbackend
