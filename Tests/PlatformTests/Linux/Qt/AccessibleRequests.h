// Everything a reader may ask of an element, the way the AT-SPI bridge asks it: by its id, which
// finds nothing once the element is gone. Under AddressSanitizer a read of anything freed fails.
#pragma once

#include <QAccessible>
#include <QAccessibleInterface>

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

}  // namespace platform::testing
