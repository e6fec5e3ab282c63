/*
 * Keeps the choices as items of the button's own menu and the choice as an index. markSelectedItem
 * re-checks the items after each change so that exactly the selected one shows a mark. Each item's
 * action looks up its current position, selects it and sends the button's action. A release inside
 * the button, or the keyboard action, asks the desktop to open the menu at the button.
 */
#include "Platform/Desktop/PopUpButton.h"

#include "Platform/Desktop/Desktop.h"
#include "Platform/Desktop/Window.h"
#include "Platform/Foundation/Environment.h"

namespace platform {

PopUpButton::PopUpButton() : PopUpButton(Rect()) {}

PopUpButton::PopUpButton(Rect frame) : Control(frame), menu_(std::make_shared<Menu>()) {}

void PopUpButton::addItem(std::string title) {
  auto item = std::make_shared<MenuItem>(std::move(title));
  // Held weakly: the menu belongs to this button.
  std::weak_ptr<View> weak = weak_from_this();
  // `this` is captured raw, so the lock makes a choice return early once the button is gone. The
  // index is looked up when the item is chosen, so removals never leave a stale position.
  item->setAction([this, weak](MenuItem& chosen) {
    auto keep = weak.lock();
    if (!keep) return;
    if (auto index = menu_->indexOfItem(chosen)) selectItem(static_cast<long>(*index));
    sendAction();
  });
  menu_->addItem(std::move(item));
  // The first item added becomes the selection; later items leave it alone.
  if (selected_ < 0) selected_ = 0;
  markSelectedItem();
  changed(ViewChange::content);
}

void PopUpButton::addItems(const std::vector<std::string>& titles) {
  for (const auto& title : titles) addItem(title);
}

void PopUpButton::removeAllItems() {
  menu_->removeAllItems();
  selected_ = -1;
  changed(ViewChange::content);
}

std::vector<std::string> PopUpButton::itemTitles() const {
  std::vector<std::string> titles;
  for (const auto& item : menu_->items()) titles.push_back(item->title());
  return titles;
}

void PopUpButton::selectItem(long index) {
  // Any index outside the items, such as 3 with three items, clears the selection to -1.
  selected_ = index >= 0 && index < static_cast<long>(menu_->numberOfItems()) ? index : -1;
  markSelectedItem();
  changed(ViewChange::content);
}

void PopUpButton::markSelectedItem() {
  // The menu marks the current choice.
  for (std::size_t i = 0; i < menu_->numberOfItems(); ++i)
    menu_->itemAt(i)->setChecked(static_cast<long>(i) == selected_);
}

std::string PopUpButton::titleOfSelectedItem() const {
  return selected_ < 0 ? std::string()
                       : menu_->itemAt(static_cast<std::size_t>(selected_))->title();
}

void PopUpButton::performKeyboardAction() {
  if (isEnabled()) showMenu();
}

void PopUpButton::mouseUp(const Event& event) {
  // A release away from the button opens nothing, so dragging off it cancels the click.
  if (!isEnabled() || !bounds().contains(convertFromWindow(event.locationInWindow))) return;
  showMenu();
}

void PopUpButton::showMenu() {
  // Below the button, its leading edges lined up, as the platform opens it.
  Window* w = window();
  // With no window there is no position to give, so the desktop places the menu itself.
  if (!w) {
    env().desktop->showMenu(*menu_);
    return;
  }
  Rect inWindow = convertToWindow(bounds());
  Rect content = w->contentRect();
  // Adds the content area's origin to the button's origin in the window. Because window y goes
  // upwards, that point is the button's bottom-left corner, where the menu's top left is placed.
  env().desktop->showMenu(*menu_, Point{content.x() + inWindow.x(), content.y() + inWindow.y()});
}

}  // namespace platform
