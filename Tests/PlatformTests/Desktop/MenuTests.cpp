/*
 * Drives menus through the simulated desktop: a status item's menu rebuilt by its delegate on each
 * opening, the same item pressed through accessibility, main-menu submenus asking their delegate
 * as they open, and a pop-up button and segmented control picking what is clicked.
 * RebuildingDelegate and MenuTest::makeStatusItem serve the first two tests: the helper hangs a
 * menu with that delegate on a new status item, and the desktop's clickStatusItem or an
 * accessibility press opens it. The delegate counts updates and closes and records chosen items,
 * so each test can check how often the menu was rebuilt.
 */
#include "Platform/Desktop/Menu.h"

#include <gtest/gtest.h>

#include "Platform/Accessibility/Accessibility.h"
#include "Platform/Desktop/Application.h"
#include "Platform/Desktop/PopUpButton.h"
#include "Platform/Desktop/SegmentedControl.h"
#include "Platform/Desktop/StatusBar.h"
#include "Support/SimTest.h"

namespace platform {
namespace {

// Rebuilds its menu every time it opens, as a status menu listing live items does.
struct RebuildingDelegate : MenuDelegate {
  std::vector<std::string> chosen;
  std::vector<std::string> titles{"Safari"};
  int updates = 0, closes = 0;
  // Clears the menu first, so each opening yields only the current items: "Tag a Window", a
  // separator, one item per title, then a disabled version line. With the single default title
  // that is 4 items; with two titles, 5.
  void menuNeedsUpdate(Menu& menu) override {
    ++updates;
    menu.removeAllItems();
    menu.addItem(std::make_shared<MenuItem>(
        "Tag a Window", [this](MenuItem&) { chosen.push_back("tag"); }, "t"));
    menu.addItem(MenuItem::separator());
    for (std::size_t i = 0; i < titles.size(); ++i) {
      auto item = std::make_shared<MenuItem>(titles[i], [this](MenuItem& sender) {
        // Each window item reports its represented object, 100 plus its index, so choosing the
        // first title records "window 100".
        chosen.push_back("window " + std::to_string(*sender.representedObject().asUInt()));
      });
      item->setRepresentedObject(Value(std::uint32_t(100 + i)));
      menu.addItem(item);
    }
    auto version = std::make_shared<MenuItem>("Flagrig 1.4.2");
    version->setEnabled(false);
    menu.addItem(version);
  }
  void menuDidClose(Menu&) override { ++closes; }
};

class MenuTest : public testing::SimTest {
 protected:
  sim::SimDesktop& desktop() { return *sim().desktop; }
  // The menu is attached before the item is returned, so a click or accessibility press on the
  // item opens that menu and triggers the delegate.
  std::shared_ptr<StatusItem> makeStatusItem(const std::shared_ptr<MenuDelegate>& delegate) {
    auto item = StatusBar::system().statusItem(StatusItem::variableLength);
    auto image = Image::systemSymbol("tag.fill", "Flagrig");
    item->button()->setImage(image);
    auto menu = std::make_shared<Menu>();
    menu->setDelegate(delegate);
    item->setMenu(menu);
    return item;
  }
};

TEST_F(MenuTest, TheStatusMenuIsRebuiltEachTimeItOpens) {
  auto delegate = std::make_shared<RebuildingDelegate>();
  auto item = makeStatusItem(delegate);
  desktop().clickStatusItem();
  ASSERT_EQ(desktop().openMenu(), item->menu());
  // The delegate ran as the menu opened, giving tag, separator, "Safari" and version.
  EXPECT_EQ(item->menu()->numberOfItems(), 4u);
  EXPECT_TRUE(desktop().chooseMenuItem("Safari"));
  EXPECT_EQ(desktop().openMenu(), nullptr);
  // Choosing an item closes the menu, which calls menuDidClose once.
  EXPECT_EQ(delegate->closes, 1);

  delegate->titles = {"Notes", "Notes"};
  desktop().clickStatusItem();
  // The second opening rebuilt the menu from {"Notes", "Notes"}, so "Safari" no longer exists to
  // be chosen.
  EXPECT_FALSE(desktop().chooseMenuItem("Safari"));
  EXPECT_FALSE(desktop().chooseMenuItem("Flagrig 1.4.2"));  // disabled
  EXPECT_FALSE(desktop().chooseMenuItem(""));               // the separator
  EXPECT_TRUE(desktop().chooseMenuItem("Tag a Window"));
  EXPECT_EQ(delegate->updates, 2);
  // Only the two enabled choices are recorded; the refused choices add nothing.
  EXPECT_EQ(delegate->chosen, (std::vector<std::string>{"window 100", "tag"}));
  EXPECT_EQ(item->menu()->itemAt(0)->keyEquivalent(), "t");
  // The item was given only "t", yet reports the command modifier.
  EXPECT_EQ(item->menu()->itemAt(0)->keyEquivalentModifierMask(), ModifierFlag::command);
}

TEST_F(MenuTest, AccessibilityPressesTheStatusItemUnlessTheMenuBarHidesIt) {
  auto delegate = std::make_shared<RebuildingDelegate>();
  desktop().accessibility().setTrusted(true);
  auto& ax = Accessibility::shared();
  auto self = ax.createApplication(desktop().windowServer().ownPID());
  AXValue extras;
  // Before any status item exists, the application has no extras menu bar to read.
  EXPECT_EQ(ax.copyAttributeValue(self, AXAttribute::extrasMenuBar, extras), AXError::noValue);

  auto item = makeStatusItem(delegate);
  ASSERT_EQ(ax.copyAttributeValue(self, AXAttribute::extrasMenuBar, extras), AXError::success);
  AXValue children;
  ASSERT_EQ(ax.copyAttributeValue(extras.asElement(), AXAttribute::children, children),
            AXError::success);
  auto elements = children.asElementArray();
  ASSERT_TRUE(elements && elements->size() == 1);
  // The press opens the status menu just as a click does, so the delegate rebuilds it once.
  EXPECT_EQ(ax.performAction((*elements)[0], AXAction::press), AXError::success);
  EXPECT_EQ(desktop().openMenu(), item->menu());
  EXPECT_EQ(delegate->updates, 1);
  desktop().closeMenus();

  // Once hidden, the extras bar lists no children and the element read earlier is refused as
  // invalid, leaving the menu closed.
  desktop().setStatusItemsHiddenByMenuBar(true);
  ax.copyAttributeValue(extras.asElement(), AXAttribute::children, children);
  EXPECT_TRUE(children.asArray()->empty());
  EXPECT_EQ(ax.performAction((*elements)[0], AXAction::press), AXError::invalidUIElement);
  EXPECT_EQ(desktop().openMenu(), nullptr);
}

TEST_F(MenuTest, MainMenuSubmenusAskTheirDelegateAsTheyOpen) {
  auto main = std::make_shared<Menu>();
  auto edit = std::make_shared<Menu>("Edit");
  auto editItem = std::make_shared<MenuItem>("Edit");
  editItem->setSubmenu(edit);
  main->addItem(editItem);
  // Setting the submenu and adding its item to the main menu link the submenu to its supermenu.
  EXPECT_EQ(edit->supermenu(), main.get());
  Application::shared().setMainMenu(main);

  struct Counting : MenuDelegate {
    int updates = 0;
    void menuNeedsUpdate(Menu& menu) override {
      ++updates;
      // Adds only into an empty menu, so the two openings leave one item while updates still reach
      // 2.
      if (menu.numberOfItems() == 0) menu.addItem(std::make_shared<MenuItem>("Start Dictation…"));
    }
  };
  auto delegate = std::make_shared<Counting>();
  edit->setDelegate(delegate);
  EXPECT_TRUE(desktop().openMainMenu("Edit"));
  EXPECT_TRUE(desktop().openMainMenu("Edit"));
  // No main-menu item is titled "Format", so nothing opens.
  EXPECT_FALSE(desktop().openMainMenu("Format"));
  EXPECT_EQ(delegate->updates, 2);
  EXPECT_EQ(edit->numberOfItems(), 1u);
  // The delegate is held weakly.
  delegate.reset();
  EXPECT_EQ(edit->delegate(), nullptr);
  // Removing the item detaches both the item from the menu and the submenu from it.
  main->removeItem(*editItem);
  EXPECT_EQ(edit->supermenu(), nullptr);
  EXPECT_EQ(editItem->menu(), nullptr);
}

TEST_F(MenuTest, PopUpButtonsAndSegmentedControlsSelectWhatTheUserClicks) {
  Application::shared().activate();
  auto window = std::make_shared<Window>(Rect(0, 0, 400, 200), StyleMask::titled);
  std::vector<std::string> actions;
  auto fonts = std::make_shared<PopUpButton>(Rect(84, 100, 160, 24));
  fonts->addItems({"System", "SF Mono", "Menlo"});
  fonts->selectItem(1);
  fonts->setAction([&](Control& sender) {
    actions.push_back(static_cast<PopUpButton&>(sender).titleOfSelectedItem());
  });
  auto shapes = SegmentedControl::withLabels(
      {"Pill", "Rounded", "Square"}, SegmentTracking::selectOne, [&](Control& sender) {
        auto& s = static_cast<SegmentedControl&>(sender);
        actions.push_back(s.label(static_cast<std::size_t>(s.selectedSegment())));
      });
  shapes->setControlSize(ControlSize::small);
  shapes->sizeToFit();
  shapes->setFrameOrigin({84, 20});
  window->contentView()->addSubview(fonts);
  window->contentView()->addSubview(shapes);
  window->makeKeyAndOrderFront();
  Rect content = window->contentRect();

  // The open menu checks the current choice, and only it.
  auto checked = [&] {
    std::vector<std::string> titles;
    for (const auto& item : fonts->menu()->items())
      if (item->isChecked()) titles.push_back(item->title());
    return titles;
  };
  // The point lies at 100 by 110 in the content, inside the pop-up's frame of 84 to 244 across and
  // 100 to 124 down.
  desktop().click({content.x() + 100, content.y() + 110});
  ASSERT_EQ(desktop().openMenu(), fonts->menu());
  EXPECT_EQ(checked(), std::vector<std::string>{"SF Mono"});
  EXPECT_TRUE(desktop().chooseMenuItem("Menlo"));
  EXPECT_EQ(fonts->indexOfSelectedItem(), 2);
  EXPECT_EQ(checked(), std::vector<std::string>{"Menlo"});

  // Small segments of 11-point labels: "Pill" 22+16 = 38, "Rounded" 39+16 = 55, "Square" 49.
  EXPECT_EQ(shapes->frame().size, (Size{38 + 55 + 49, 20}));
  // With segments 38, 55 and 49 wide from x = 84, this lands 10 points into "Square"; the next
  // click lands 5 points into "Pill", giving actions Menlo, Square, Pill.
  desktop().click({content.x() + 84 + 38 + 55 + 10, content.y() + 25});
  desktop().click({content.x() + 84 + 5, content.y() + 25});
  EXPECT_EQ(shapes->selectedSegment(), 0);
  EXPECT_EQ(actions, (std::vector<std::string>{"Menlo", "Square", "Pill"}));
}

}  // namespace
}  // namespace platform
