// QtDesktop: our menus as Qt pop-up menus, built from their model each time they open.
#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QIcon>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <map>

#include "Platform/Desktop/KeyCombinationText.h"
#include "Platform/Desktop/Menu.h"
#include "Platform/Desktop/StatusBar.h"
#include "Platform/Foundation/Environment.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Linux/Qt/QtDesktop.h"
#include "Platform/Linux/Qt/QtText.h"
#include "Platform/Linux/Qt/QtViewAccessible.h"
#include "Platform/Linux/Qt/QtViewPainter.h"

namespace platform::linuxbackend {

namespace {

// A title as a menu shows it literally: "&" would mark a mnemonic and a tab would start the
// shortcut column (a tag's label is whatever the user typed).
QString menuText(const std::string& title) {
  QString text = qs(title);
  text.replace(QLatin1Char('&'), QLatin1String("&&"));
  text.replace(QLatin1Char('\t'), QLatin1Char(' '));
  return text;
}

// What a menu item's key equivalent looks like on this desktop ("Ctrl+Q").
QString shortcutText(const MenuItem& item) {
  if (item.keyEquivalent().empty()) return {};
  QString key = qs(item.keyEquivalent());
  std::uint64_t mask = item.keyEquivalentModifierMask();
  // Command is Ctrl here, as the key handling below takes it.
  std::uint64_t flags = mask & (ModifierFlag::option | ModifierFlag::shift);
  if (mask & (ModifierFlag::command | ModifierFlag::control)) flags |= ModifierFlag::control;
  if (key == "\r") {
    key = "Return";
  } else if (key == "\x1b") {
    key = "Esc";
  } else if (key == "\t") {
    key = "Tab";
  } else if (key.size() == 1 && key[0].isUpper()) {
    flags |= ModifierFlag::shift;
  } else {
    key = key.toUpper();
  }
  return qs(keyCombinationText(flags, key.toStdString()));
}

// A menu item's key equivalent as toolkits name accelerators to screen readers ("<Control>t",
// "<Control>comma"): readers turn that form into the words they speak. Empty without one.
QString readerAccelerator(const MenuItem& item) {
  const std::string& equivalent = item.keyEquivalent();
  if (equivalent.empty()) return {};
  std::uint64_t mask = item.keyEquivalentModifierMask();
  static const std::map<char, const char*> named{
      {'\r', "Return"},     {'\x1b', "Escape"},   {'\t', "Tab"},         {' ', "space"},
      {',', "comma"},       {'.', "period"},      {'/', "slash"},        {';', "semicolon"},
      {'\'', "apostrophe"}, {'[', "bracketleft"}, {']', "bracketright"}, {'\\', "backslash"},
      {'-', "minus"},       {'=', "equal"},       {'`', "grave"}};
  QString key;
  bool shift = mask & ModifierFlag::shift;
  if (equivalent.size() == 1) {
    char c = equivalent[0];
    if (auto found = named.find(c); found != named.end()) {
      key = QString::fromLatin1(found->second);
    } else if (std::isalnum(static_cast<unsigned char>(c))) {
      // An upper-case equivalent asks for shift.
      shift = shift || std::isupper(static_cast<unsigned char>(c));
      key = QChar::fromLatin1(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
  }
  if (key.isEmpty()) return {};
  QString accelerator;
  // Command is Ctrl here, as the key handling below takes it.
  if (mask & (ModifierFlag::command | ModifierFlag::control)) accelerator += "<Control>";
  if (mask & ModifierFlag::option) accelerator += "<Alt>";
  if (shift) accelerator += "<Shift>";
  return accelerator + key;
}

// The key equivalents shown beside the items work while the menu is open: Qt's shortcuts do
// not reach a menu that has no window behind it, so the open menu's key presses are matched
// against its model here. Ctrl stands for command, as the shown hints say.
class KeyEquivalents final : public QObject {
 public:
  static constexpr const char* name = "flagrigKeyEquivalents";

  static void attach(QMenu& qmenu, Menu& menu) {
    auto* existing = qmenu.findChild<QObject*>(name, Qt::FindDirectChildrenOnly);
    auto* filter = existing ? static_cast<KeyEquivalents*>(existing) : new KeyEquivalents(qmenu);
    filter->model_ = menu.weak_from_this();
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    // Null while the menu is being destroyed (it still sends events then).
    auto* menu = qobject_cast<QMenu*>(parent());
    if (!menu) return false;
    if (watched != menu) {
      // While the menu is open it has the keyboard: a key sent to another window was pressed
      // before it opened (a screen reader holds keys back for a moment, and hands them on to
      // where they were going): it chooses nothing in the menu. Keys reach an open submenu
      // through the window of the first menu, which holds the keyboard: those are the menus'.
      bool key = event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease ||
                 event->type() == QEvent::ShortcutOverride;
      QWidget* open = QApplication::activePopupWidget();
      return key && open && watched->isWindowType() &&
             static_cast<QWindow*>(watched)->type() != Qt::Popup;
    }
    if (event->type() == QEvent::Hide) qApp->removeEventFilter(this);
    if (event->type() == QEvent::Show) {
      qApp->installEventFilter(this);
      if (!QAccessible::isActive()) return false;
      // A reader hears a menu through the item that has the focus (the menu itself is no
      // element it can place), and an opened menu has none until a key moves it: the first
      // item takes it, as in a menu opened from the keyboard.
      QPointer<QMenu> shown = menu;
      QTimer::singleShot(0, shown, [shown] {
        if (!shown || !shown->isVisible() || shown->activeAction()) return;
        for (QAction* action : shown->actions()) {
          if (action->isSeparator() || !action->isVisible() || !action->isEnabled()) continue;
          shown->setActiveAction(action);
          return;
        }
      });
      return false;
    }
    if (event->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    auto model = model_.lock();
    if (!model) return false;
    std::string character = keyCharacter(*key);
    if (character.empty()) return false;
    Qt::KeyboardModifiers mods = key->modifiers();
    std::uint64_t flags = 0;
    if (mods & Qt::AltModifier) flags |= ModifierFlag::option;
    if (mods & Qt::ShiftModifier) flags |= ModifierFlag::shift;
    auto item = model->itemForKeyEquivalent(
        character, flags | (mods & Qt::ControlModifier ? ModifierFlag::command : 0));
    if (!item && (mods & Qt::ControlModifier))
      item = model->itemForKeyEquivalent(character, flags | ModifierFlag::control);
    if (!item || item->submenu()) return false;
    // Closed first, then performed, as choosing the item does.
    menu->close();
    std::weak_ptr<MenuItem> weakItem = item;
    env().mainLoop->post([weakItem] {
      if (auto i = weakItem.lock()) i->perform();
    });
    return true;
  }

 private:
  explicit KeyEquivalents(QMenu& qmenu) : QObject(&qmenu) {
    setObjectName(name);
    qmenu.installEventFilter(this);
  }

  // The key's character without modifiers, as key equivalents are written.
  static std::string keyCharacter(const QKeyEvent& event) {
    int k = event.key();
    if (k == Qt::Key_Return || k == Qt::Key_Enter) return "\r";
    if (k == Qt::Key_Tab) return "\t";
    if (k >= Qt::Key_A && k <= Qt::Key_Z)
      return std::string(1, static_cast<char>('a' + k - Qt::Key_A));
    if (k > 0x20 && k < 0x7f) return std::string(1, static_cast<char>(k));
    return {};
  }

  std::weak_ptr<Menu> model_;
};

// The menu that shows one of our items.
constexpr const char* kMenuProperty = "flagrigMenu";

// The property of an action that holds its accelerator as readers take it.
constexpr const char* kReaderAcceleratorProperty = "flagrigReaderAccelerator";

// One of our menu items as readers read it: the title alone is its name and the shortcut is its
// action's key binding, in the "mnemonic;path;accelerator" form readers speak the accelerator of
// (the menu draws title and shortcut on one line, which Qt's own reading names it by); its action
// does what a click does: the menu closes, then the item is chosen.
class QtMenuItemAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
 public:
  QtMenuItemAccessible(QAction* action, QMenu* menu) : action_(action), menu_(menu) {}
  bool isValid() const override {
    offer_.beginRequest();
    return action_ && menu_;
  }
  QObject* object() const override { return action_; }
  QWindow* window() const override { return menu_ ? menu_->windowHandle() : nullptr; }
  QAccessibleInterface* parent() const override {
    return menu_ ? QAccessible::queryAccessibleInterface(menu_.data()) : nullptr;
  }
  int childCount() const override { return action_ && action_->menu() ? 1 : 0; }
  QAccessibleInterface* child(int index) const override {
    return index == 0 && childCount() ? QAccessible::queryAccessibleInterface(action_->menu())
                                      : nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    return child && childCount() && child->object() == action_->menu() ? 0 : -1;
  }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QString text(QAccessible::Text t) const override {
    if (!action_) return {};
    QString shown = action_->text();
    qsizetype tab = shown.indexOf(QLatin1Char('\t'));
    if (t == QAccessible::Name)
      return shown.left(tab).replace(QLatin1String("&&"), QLatin1String("&"));
    if (t == QAccessible::Accelerator) return tab < 0 ? QString() : shown.mid(tab + 1);
    if (t == QAccessible::Description)
      return action_->toolTip() == shown ? QString() : action_->toolTip();
    return {};
  }
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override {
    if (!isValid()) return {};
    QRect at = menu_->actionGeometry(action_);
    return at.translated(menu_->mapToGlobal(QPoint(0, 0)));
  }
  QAccessible::Role role() const override {
    return action_ && action_->isSeparator() ? QAccessible::Separator : QAccessible::MenuItem;
  }
  QAccessible::State state() const override {
    QAccessible::State s;
    if (!isValid()) {
      s.invalid = true;
      return s;
    }
    s.disabled = !action_->isEnabled();
    s.focusable = !s.disabled && !action_->isSeparator();
    s.focused = s.selected = menu_->activeAction() == action_;
    s.selectable = !action_->isSeparator();
    s.invisible = !menu_->isVisible();
    s.hasPopup = action_->menu() != nullptr;
    return s;
  }
  void* interface_cast(QAccessible::InterfaceType type) override {
    return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                : nullptr;
  }
  // A closed menu's items cannot be clicked (it is built afresh from its model when it opens),
  // nor a disabled one: refused, and answered false.
  QStringList actionNames() const override { return offer_.names(offered(), !clickable()); }
  void doAction(const QString& name) override {
    if (!offered().contains(name) || !clickable()) return;
    QPointer<QAction> action = action_;
    QPointer<QMenu> menu = menu_;
    env().mainLoop->post([action, menu] {
      if (!action || !menu || !menu->isVisible()) return;
      if (QMenu* sub = action->menu()) {
        menu->setActiveAction(action);
        sub->popup(menu->mapToGlobal(menu->actionGeometry(action).topRight()));
        return;
      }
      menu->close();
      action->trigger();
    });
  }
  QStringList keyBindingsForAction(const QString&) const override {
    QString accelerator =
        action_ ? action_->property(kReaderAcceleratorProperty).toString() : QString();
    // No mnemonic, no menu path: our menus are opened from the status item, not a menu bar.
    return accelerator.isEmpty() ? QStringList() : QStringList{QString(), QString(), accelerator};
  }

 private:
  QStringList offered() const {
    if (!action_ || action_->isSeparator()) return {};
    return {action_->menu() ? AccessibleAction::showMenu : AccessibleAction::press};
  }
  bool clickable() const { return action_ && action_->isEnabled() && menu_ && menu_->isVisible(); }

  QPointer<QAction> action_;
  QPointer<QMenu> menu_;
  QtActionOffer offer_;
};

// The property of a pop-up button's menu that holds the accessible id of the control it opened
// from.
constexpr const char* kOpenerProperty = "flagrigOpener";

// A pop-up button's menu as readers read it: Qt's own reading of a menu, placed under the control
// that opened it, as a combo box's list is. The menu is a window of its own, so readers would
// otherwise take the focus coming back to the control as arriving from another window, and read
// the window and every container above the control before it. Its children are its actions, at
// the places Qt's focus events give them. Once the control is gone, the menu stands on its own.
class QtPopUpMenuAccessible final : public QAccessibleWidget {
 public:
  QtPopUpMenuAccessible(QMenu* menu, QAccessible::Id opener)
      : QAccessibleWidget(menu, QAccessible::PopupMenu), opener_(opener) {}
  QAccessibleInterface* parent() const override {
    QAccessibleInterface* control = QAccessible::accessibleInterface(opener_);
    return control && control->isValid() ? control : QAccessibleWidget::parent();
  }
  int childCount() const override { return static_cast<int>(menu()->actions().size()); }
  QAccessibleInterface* child(int index) const override {
    const auto actions = menu()->actions();
    return index >= 0 && index < actions.size()
               ? QAccessible::queryAccessibleInterface(actions[index])
               : nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    return child ? static_cast<int>(menu()->actions().indexOf(child->object())) : -1;
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    QAction* action = menu()->actionAt(menu()->mapFromGlobal(QPoint(x, y)));
    return action ? QAccessible::queryAccessibleInterface(action) : nullptr;
  }
  QString text(QAccessible::Text t) const override {
    QString said = QAccessibleWidget::text(t);
    if (said.isEmpty() && t == QAccessible::Name)
      said = menu()->title().replace(QLatin1String("&&"), QLatin1String("&"));
    return said;
  }

 private:
  QMenu* menu() const { return static_cast<QMenu*>(widget()); }

  QAccessible::Id opener_;
};

QAccessibleInterface* menuItemAccessibleFactory(const QString&, QObject* object) {
  if (auto* menu = qobject_cast<QMenu*>(object)) {
    QVariant opener = menu->property(kOpenerProperty);
    return opener.isValid() ? new QtPopUpMenuAccessible(menu, opener.value<QAccessible::Id>())
                            : nullptr;
  }
  auto* action = qobject_cast<QAction*>(object);
  if (!action) return nullptr;
  auto* menu = qobject_cast<QMenu*>(action->property(kMenuProperty).value<QObject*>());
  return menu ? new QtMenuItemAccessible(action, menu) : nullptr;
}

// The control at or below `element` that opens a pop-up whose menu opens at `at` (below it, its
// leading edges lined up: a click opened it); else, in `focused`, the first such control that
// reads as focused (Space or Alt+Down opened it, wherever it stands). True once one is at `at`.
bool findPopUpControl(QAccessibleInterface* element, QPoint at, QAccessibleInterface*& found,
                      QAccessibleInterface*& focused, int depth = 0) {
  if (!element || depth > 40) return false;
  QAccessible::State state = element->state();
  if (state.invisible) return false;
  if (state.hasPopup) {
    QRect below = element->rect();
    if (!below.isEmpty() &&
        QRect(below.left(), below.bottom(), 1, 1).adjusted(-2, -2, 2, 3).contains(at)) {
      found = element;
      return true;
    }
    if (state.focused && !focused) focused = element;
  }
  for (int i = 0; i < element->childCount(); ++i) {
    if (findPopUpControl(element->child(i), at, found, focused, depth + 1)) return true;
  }
  return false;
}

// Installs, once, how readers read our menus and their items: before a menu is first read.
void installMenuAccessibility() {
  static bool installed = false;
  if (installed) return;
  QAccessible::installFactory(menuItemAccessibleFactory);
  installed = true;
}

}  // namespace

void QtDesktop::buildMenu(QMenu& qmenu, Menu& menu) {
  installMenuAccessibility();
  KeyEquivalents::attach(qmenu, menu);
  for (QAction* action : qmenu.actions()) {
    if (QMenu* sub = action->menu()) sub->deleteLater();
  }
  qmenu.clear();
  for (const auto& item : menu.items()) {
    if (item->isHidden()) continue;
    if (item->isSeparatorItem()) {
      qmenu.addSeparator()->setProperty(kMenuProperty, QVariant::fromValue<QObject*>(&qmenu));
      continue;
    }
    QString title = menuText(item->title());
    QString shortcut = shortcutText(*item);
    if (!shortcut.isEmpty()) title += '\t' + shortcut;
    QAction* action = nullptr;
    if (const auto& sub = item->submenu()) {
      auto* submenu = new QMenu(menuText(item->title()), &qmenu);
      std::weak_ptr<Menu> weakSub = sub;
      QObject::connect(submenu, &QMenu::aboutToShow, submenu, [this, weakSub, submenu] {
        if (auto m = weakSub.lock()) {
          m->willOpen();
          buildMenu(*submenu, *m);
        }
      });
      QObject::connect(submenu, &QMenu::aboutToHide, submenu, [weakSub] {
        if (auto m = weakSub.lock()) m->didClose();
      });
      action = qmenu.addMenu(submenu);
    } else {
      action = qmenu.addAction(title);
      std::weak_ptr<MenuItem> weakItem = item;
      QObject::connect(action, &QAction::triggered, action, [weakItem] {
        // After the menu has closed, as the platform runs an item's action.
        env().mainLoop->post([weakItem] {
          if (auto i = weakItem.lock()) i->perform();
        });
      });
    }
    action->setProperty(kMenuProperty, QVariant::fromValue<QObject*>(&qmenu));
    action->setEnabled(item->isEnabled());
    if (item->isChecked()) {
      action->setCheckable(true);
      action->setChecked(true);
    }
    if (!item->toolTip().empty()) action->setToolTip(qs(item->toolTip()));
    if (QString accelerator = readerAccelerator(*item); !accelerator.isEmpty())
      action->setProperty(kReaderAcceleratorProperty, accelerator);
    if (const auto& image = item->image()) {
      action->setIcon(QIcon(renderImage(*image, QSize(16, 16), QColor(Qt::black))));
    }
  }
}

void QtDesktop::popUp(Menu& menu, std::optional<Point> at, const std::string& name,
                      QAccessibleInterface* opener) {
  if (popup_) popup_->close();
  installMenuAccessibility();
  auto* qmenu = new QMenu();
  // Before anything reads the menu: its reading is made once, at the first read.
  if (opener)
    qmenu->setProperty(kOpenerProperty, QVariant::fromValue(QAccessible::uniqueId(opener)));
  qmenu->setAttribute(Qt::WA_DeleteOnClose);
  // What a reader calls the menu as it opens: what it belongs to, else its own title.
  const std::string& called = name.empty() ? menu.title() : name;
  if (!called.empty()) qmenu->setAccessibleName(qs(called));
  std::weak_ptr<Menu> weak = menu.shared_from_this();
  QObject::connect(qmenu, &QMenu::aboutToShow, qmenu, [this, weak, qmenu] {
    if (auto m = weak.lock()) {
      // The delegate rebuilds the items first.
      m->willOpen();
      buildMenu(*qmenu, *m);
    }
  });
  QObject::connect(qmenu, &QMenu::aboutToHide, qmenu, [this, weak, qmenu] {
    if (popup_ == qmenu) popup_ = nullptr;
    if (auto m = weak.lock()) m->didClose();
  });
  if (opener) {
    // Readers hear the focus back on the control once the menu has gone, also when nothing was
    // chosen (Escape): the menu's item had it last.
    QAccessible::Id control = QAccessible::uniqueId(opener);
    QObject::connect(qmenu, &QMenu::aboutToHide, qmenu, [control] {
      if (!hasEnvironment()) return;
      env().mainLoop->post([control] {
        if (!QAccessible::isActive()) return;
        QAccessibleInterface* back = QAccessible::accessibleInterface(control);
        if (!back || !back->isValid() || !back->state().focused) return;
        QAccessibleEvent focus(back, QAccessible::Focus);
        QAccessible::updateAccessibility(&focus);
      });
    });
  }
  popup_ = qmenu;
  popupModel_ = weak;
  QPoint pos = QCursor::pos();
  if (at) {
    Rect r = toRoot(Rect(at->x, at->y, 0, 0));
    pos = QPoint(static_cast<int>(r.x()), static_cast<int>(r.y()));
  }
  // popup, never exec: our run loop keeps running while the menu is open.
  qmenu->popup(pos);
  // A menu that marks a choice (a pop-up button's) opens on it, and readers hear it.
  for (QAction* action : qmenu->actions()) {
    if (action->isChecked()) {
      qmenu->setActiveAction(action);
      break;
    }
  }
}

void QtDesktop::showMenu(Menu& menu) {
  auto items = statusBar().items();
  for (const auto& item : items) {
    if (item->menu().get() == &menu && tray_ && tray_->isVisible()) {
      QRect g = tray_->geometry();
      if (!g.isEmpty()) {
        Rect r = toScreen(Rect(g.x(), g.bottom() + 1, 0, 0));
        popUp(menu, Point{r.x(), r.y()}, trayTip_);
        return;
      }
    }
  }
  bool ofStatusItem = std::any_of(items.begin(), items.end(),
                                  [&](const auto& item) { return item->menu().get() == &menu; });
  popUp(menu, std::nullopt, ofStatusItem ? trayTip_ : std::string());
}

void QtDesktop::showMenu(Menu& menu, Point topLeft) {
  // A pop-up button's menu: readers find it under the control that opened it.
  QAccessibleInterface *opener = nullptr, *focused = nullptr;
  if (QAccessible::isActive()) {
    Rect r = toRoot(Rect(topLeft.x, topLeft.y, 0, 0));
    QPoint at(static_cast<int>(r.x()), static_cast<int>(r.y()));
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (!window->isVisible() || qobject_cast<QMenu*>(window)) continue;
      if (findPopUpControl(QAccessible::queryAccessibleInterface(window), at, opener, focused))
        break;
    }
  }
  popUp(menu, topLeft, {}, opener ? opener : focused);
}

void QtDesktop::menuDidChange(Menu& menu) {
  if (popup_ && popup_->isVisible() && popupModel_.lock().get() == &menu) buildMenu(*popup_, menu);
  if (trayMenu_ && trayMenu_->isVisible() && trayModel_.lock().get() == &menu)
    buildMenu(*trayMenu_, menu);
}

}  // namespace platform::linuxbackend
