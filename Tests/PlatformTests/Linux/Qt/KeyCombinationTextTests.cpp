#include <gtest/gtest.h>

#include <QKeySequence>

#include "Platform/Desktop/Event.h"
#include "Platform/Desktop/KeyCombinationText.h"

namespace platform {
namespace {

// The text reads as Qt's own native text of the same combination (what Qt widgets and menus
// on this desktop show), except that the command key is named Super, as the desktop's own
// settings call it, rather than Qt's Meta.
TEST(KeyCombinationTextTest, ReadsAsQtWritesTheSameCombination) {
  using namespace ModifierFlag;
  struct Case {
    std::uint64_t flags;
    Qt::KeyboardModifiers qtModifiers;
    Qt::Key qtKey;
    const char* key;
  };
  const Case cases[] = {
      {control | shift, Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_QuoteLeft, "`"},
      {control | option, Qt::ControlModifier | Qt::AltModifier, Qt::Key_K, "K"},
      {command | shift, Qt::MetaModifier | Qt::ShiftModifier, Qt::Key_A, "A"},
      {command | control | option | shift,
       Qt::MetaModifier | Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier, Qt::Key_Space,
       "Space"},
      {control, Qt::ControlModifier, Qt::Key_Return, "Return"},
      {option, Qt::AltModifier, Qt::Key_F5, "F5"},
      {0, Qt::NoModifier, Qt::Key_Backspace, "Backspace"},
      {shift | capsLock | function, Qt::ShiftModifier, Qt::Key_Tab, "Tab"},
  };
  for (const auto& c : cases) {
    QString qt = QKeySequence(QKeyCombination(c.qtModifiers, c.qtKey))
                     .toString(QKeySequence::NativeText)
                     .replace("Meta", "Super");
    EXPECT_EQ(keyCombinationText(c.flags, c.key), qt.toStdString());
  }
}

}  // namespace
}  // namespace platform
