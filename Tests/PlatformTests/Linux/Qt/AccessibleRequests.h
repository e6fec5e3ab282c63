// Everything a reader may ask of an element, the way the AT-SPI bridge asks it: by its id, which
// finds nothing once the element is gone. Under AddressSanitizer a read of anything freed fails.
#pragma once

#include <QAccessible>
#include <QAccessibleInterface>
#include <QString>
#include <optional>

namespace platform::testing {

// The bridge asks nothing more of an element that says it is invalid; `evenWhenInvalid` asks
// such an element everything too, for elements that must stand that as well.
inline void askEverything(QAccessible::Id id, bool evenWhenInvalid = false) {
  QAccessibleInterface* e = QAccessible::accessibleInterface(id);
  if (!e || (!e->isValid() && !evenWhenInvalid)) return;
  (void)e->state();
  (void)e->role();
  (void)e->rect();
  (void)e->window();
  if (QAccessibleInterface* up = e->parent()) (void)up->indexOfChild(e);
  for (auto t : {QAccessible::Name, QAccessible::Description, QAccessible::Value}) (void)e->text(t);
  if (auto* actions = e->actionInterface()) {
    for (const auto& name : actions->actionNames()) {
      (void)actions->keyBindingsForAction(name);
      actions->doAction(name);
    }
  }
  if (auto* value = e->valueInterface()) {
    (void)value->currentValue();
    (void)value->minimumValue();
    (void)value->maximumValue();
    (void)value->minimumStepSize();
    value->setCurrentValue(42.0);
  }
  if (auto* text = e->textInterface()) {
    int start = 0, end = 0;
    (void)text->characterCount();
    (void)text->text(0, -1);
    (void)text->attributes(0, &start, &end);
  }
  for (int i = 0; i < e->childCount(); ++i) {
    if (QAccessibleInterface* child = e->child(i)) {
      (void)e->indexOfChild(child);
      askEverything(QAccessible::uniqueId(child), evenWhenInvalid);
    }
  }
  (void)e->childAt(e->rect().center().x(), e->rect().center().y());
}

// What Qt's AT-SPI bridge answers a reader's DoAction, as measured on its bus: an error (none
// here) for a name the element does not offer; else it reads the names once more, and runs the
// action and answers true where they still hold the name, or answers false.
inline std::optional<bool> bridgeDoAction(QAccessibleInterface* element, const QString& name) {
  if (!element || !element->isValid()) return std::nullopt;
  auto* actions = element->actionInterface();
  if (!actions || !actions->actionNames().contains(name)) return std::nullopt;
  if (!actions->actionNames().contains(name)) return false;
  actions->doAction(name);
  return true;
}

}  // namespace platform::testing
