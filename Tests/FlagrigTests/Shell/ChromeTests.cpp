// The main-menu sanitizer, the translocation notice and the colour panel's hex field.
#include <gtest/gtest.h>

#include "Flagrig/Shell/AppTranslocation.h"
#include "Flagrig/Shell/VoskaryMenuChrome.h"
#include "Flagrig/Tagging/HexAccessoryView.h"
#include "Platform/Desktop/Alert.h"
#include "Platform/Desktop/ColorPanel.h"
#include "Platform/Desktop/TextField.h"
#include "Platform/Foundation/Bundle.h"
#include "ShellTest.h"

namespace flagrig {
namespace {

using namespace platform;

// Builds a menu from a list of titles in which "---" stands for a separator, so that tests can
// write a whole menu as a short string list.
std::shared_ptr<Menu> menuOf(std::vector<std::string> titles, std::string title = {}) {
  auto menu = std::make_shared<Menu>(std::move(title));
  for (auto& t : titles)
    menu->addItem(t == "---" ? MenuItem::separator() : std::make_shared<MenuItem>(t));
  return menu;
}

// Inverse of menuOf: separators come back as "---", so each expectation compares plain string
// vectors, order included.
std::vector<std::string> titlesOf(const Menu& menu) {
  std::vector<std::string> titles;
  for (const auto& item : menu.items())
    titles.push_back(item->isSeparatorItem() ? "---" : item->title());
  return titles;
}

// Adds items when its menu is about to open, as a system delegate does.
class AddingDelegate : public MenuDelegate {
 public:
  // Runs each time the menu is about to open and appends a separator, "Writing Tools" and "Paste
  // and Match Style"; the sanitizer test expects only the last of these, with its separator, to
  // survive.
  void menuNeedsUpdate(Menu& menu) override {
    ++updates;
    menu.addItem(MenuItem::separator());
    menu.addItem(std::make_shared<MenuItem>("Writing Tools"));
    menu.addItem(std::make_shared<MenuItem>("Paste and Match Style"));
  }
  void menuWillOpen(Menu&) override { ++opens; }
  int updates = 0;
  int opens = 0;
};

class ChromeTest : public testing::ShellTest {
 protected:
  // Installs a main menu with Flagrig, Edit, Format and Formatting submenus plus a bare Format
  // item, and a services menu, so one sanitizer pass can be checked against junk items, a Format
  // submenu and items that must stay.
  std::shared_ptr<Menu> installMainMenu() {
    auto main = std::make_shared<Menu>();
    auto add = [&](std::string title, std::shared_ptr<Menu> submenu) {
      auto item = std::make_shared<MenuItem>(title);
      item->setSubmenu(std::move(submenu));
      main->addItem(item);
    };
    add("Flagrig", menuOf({"About Flagrig", "---", "Services", "---", "Quit Flagrig"}));
    edit =
        menuOf({"Undo", "---", "Copy", "Paste", "---", "Start Dictation\u2026", "Emoji & Symbols"});
    // The delegate is kept in a field so the test can count its update and open calls after the
    // menu is opened.
    edit->setDelegate(editDelegate);
    add("Edit", edit);
    add("Format", menuOf({"Font"}));
    add("Formatting", menuOf({"Bold"}));
    main->addItem(std::make_shared<MenuItem>("Format"));  // no submenu: kept
    app().setMainMenu(main);
    // Set only so the test can see the sanitizer clear it.
    app().setServicesMenu(menuOf({"Services item"}));
    return main;
  }
  std::shared_ptr<Menu> edit;
  std::shared_ptr<AddingDelegate> editDelegate = std::make_shared<AddingDelegate>();
};

TEST_F(ChromeTest, SeparatorsAreTidied) {
  auto menu = menuOf({"---", "A", "---", "---", "B", "---"});
  // Leading, trailing and doubled separators go; a menu of nothing but separators ends up empty.
  VoskaryMenuChrome::tidySeparators(*menu);
  EXPECT_EQ(titlesOf(*menu), (std::vector<std::string>{"A", "---", "B"}));
  auto only = menuOf({"---", "---"});
  VoskaryMenuChrome::tidySeparators(*only);
  EXPECT_TRUE(only->items().empty());
}

TEST_F(ChromeTest, SanitizerStripsJunkAndTheFormatMenuAndKeepsTheRest) {
  auto main = installMainMenu();
  VoskaryMenuChrome::installSanitizer();
  EXPECT_TRUE(env().defaults->boolForKey("NSDisabledDictationMenuItem"));
  EXPECT_TRUE(env().defaults->boolForKey("NSDisabledCharacterPaletteMenuItem"));
  EXPECT_FALSE(app().servicesMenu());
  EXPECT_EQ(titlesOf(*main), (std::vector<std::string>{"Flagrig", "Edit", "Formatting", "Format"}));
  EXPECT_EQ(titlesOf(*edit), (std::vector<std::string>{"Undo", "---", "Copy", "Paste"}));
  EXPECT_EQ(titlesOf(*main->itemWithTitle("Flagrig")->submenu()),
            (std::vector<std::string>{"About Flagrig", "---", "Quit Flagrig"}));

  // Opening the submenu: its own delegate adds items first, then the junk goes again.
  ASSERT_TRUE(desktop().openMainMenu("Edit"));
  // One opening of Edit calls the delegate's update and open hooks exactly once each.
  EXPECT_EQ(editDelegate->updates, 1);
  EXPECT_EQ(editDelegate->opens, 1);
  EXPECT_EQ(titlesOf(*edit), (std::vector<std::string>{"Undo", "---", "Copy", "Paste", "---",
                                                       "Paste and Match Style"}));
  desktop().closeMenus();

  // Passes again on the next turn, after 0.4 s and on activation; one wrapper per submenu.
  auto wrappers = VoskaryMenuChrome::sanitizers().size();
  // Three submenus remain once the Format submenu is gone: Flagrig, Edit and Formatting.
  EXPECT_EQ(wrappers, 3u);
  // Each added junk item is removed by a different trigger: the next main-loop turn, the 0.4 s
  // timer, and app activation.
  edit->addItem(std::make_shared<MenuItem>("AutoFill"));
  runUntilIdle();
  EXPECT_EQ(titlesOf(*edit).back(), "Paste and Match Style");
  edit->addItem(std::make_shared<MenuItem>("AutoFill"));
  advance(0.4);
  EXPECT_EQ(titlesOf(*edit).back(), "Paste and Match Style");
  edit->addItem(std::make_shared<MenuItem>("Services"));
  app().activate();
  runUntilIdle();
  EXPECT_EQ(titlesOf(*edit).back(), "Paste and Match Style");
  // Repeated passes over the same submenus leave the wrapper count unchanged.
  EXPECT_EQ(VoskaryMenuChrome::sanitizers().size(), wrappers);
}

TEST_F(ChromeTest, WrappersOfReplacedSubmenusAreDropped) {
  auto main = installMainMenu();
  VoskaryMenuChrome::sanitizeNow();
  auto wrappers = VoskaryMenuChrome::sanitizers().size();
  // Each of the 20 replacements hands the Edit item a new submenu; an unchanged wrapper count
  // means the wrapper of the replaced submenu is released.
  for (int i = 0; i < 20; ++i) {
    // The system replaces the Edit menu with a new one.
    main->itemWithTitle("Edit")->setSubmenu(menuOf({"Copy", "Emoji & Symbols"}));
    VoskaryMenuChrome::sanitizeNow();
  }
  EXPECT_EQ(VoskaryMenuChrome::sanitizers().size(), wrappers);
  EXPECT_EQ(titlesOf(*main->itemWithTitle("Edit")->submenu()), std::vector<std::string>{"Copy"});
}

TEST_F(ChromeTest, NoMainMenuIsFine) {
  VoskaryMenuChrome::installSanitizer();
  // Lets any timed passes run while there is no main menu at all.
  advance(1);
  EXPECT_TRUE(VoskaryMenuChrome::sanitizers().empty());
}

class TranslocationTest : public testing::ShellTest {
 protected:
  // Replaces the app bundle with one at `path`, keeping the current info dictionary.
  void runFrom(std::string path) {
    sim().environment->bundle =
        std::make_shared<Bundle>(env().bundle->infoDictionary(), path, "/tmp/none");
  }
};

TEST_F(TranslocationTest, NothingHappensOutsideATranslocatedLocation) {
  // A path without an AppTranslocation component: no alert, and the shown flag stays unwritten.
  runFrom("/Applications/Flagrig.app");
  AppTranslocation::nudgeIfNeeded();
  advance(1);
  EXPECT_TRUE(desktop().alerts().empty());
  EXPECT_FALSE(env().defaults->object(AppTranslocation::warningShownKey));
}

TEST_F(TranslocationTest, WarnsOnceAfterAMomentAndCanRevealTheApp) {
  const std::string path = "/private/var/folders/xy/T/AppTranslocation/1A2B/d/Flagrig.app";
  runFrom(path);
  app().setActivationPolicy(ActivationPolicy::accessory);
  std::optional<ActivationPolicy> during;
  // Records the activation policy while the alert is up, then clicks its first button from a later
  // main-loop turn.
  desktop().scriptNextAlert([&](Alert& alert) {
    during = app().activationPolicy();
    auto button = alert.buttons()[0];
    env().mainLoop->post([button] { button->performClick(); });
  });
  AppTranslocation::nudgeIfNeeded();
  // The flag is written when the nudge is scheduled, not when the alert shows.
  EXPECT_TRUE(env().defaults->boolForKey(AppTranslocation::warningShownKey)) << "set before";
  // The alert appears between 0.59 s and 0.61 s after the nudge.
  advance(0.59);
  EXPECT_TRUE(desktop().alerts().empty());
  advance(0.02);
  ASSERT_EQ(desktop().alerts().size(), 1u);
  const auto& alert = desktop().alerts()[0];
  EXPECT_EQ(alert.message, "Move Flagrig to Applications");
  EXPECT_EQ(alert.informativeText,
            "Flagrig is running from a quarantined location. Automatic updates and permissions "
            "won't work reliably until you drag Flagrig to your Applications folder, then "
            "reopen.");
  EXPECT_EQ(alert.buttons, (std::vector<std::string>{"Reveal in Finder", "Later"}));
  // The policy is regular while the alert shows and back to accessory afterwards.
  EXPECT_EQ(during, ActivationPolicy::regular);
  EXPECT_EQ(app().activationPolicy(), ActivationPolicy::accessory);
  EXPECT_EQ(desktop().workspace().revealedFiles(), std::vector<std::vector<std::string>>{{path}});

  // A second nudge shows nothing more, because the flag is already set.
  AppTranslocation::nudgeIfNeeded();
  advance(1);
  EXPECT_EQ(desktop().alerts().size(), 1u);
}

TEST_F(TranslocationTest, LaterRevealsNothing) {
  // Any path with an AppTranslocation component counts; "Later" dismisses the alert without
  // revealing the app.
  runFrom("/x/AppTranslocation/y/Flagrig.app");
  desktop().respondToNextAlert(ModalResponse::secondButton);
  AppTranslocation::nudgeIfNeeded();
  advance(1);
  EXPECT_EQ(desktop().alerts().size(), 1u);
  EXPECT_TRUE(desktop().workspace().revealedFiles().empty());
}

class HexFieldTest : public testing::ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    // A fresh view for each test, created after the base fixture's setup.
    view = std::make_shared<HexAccessoryView>();
  }
  std::shared_ptr<HexAccessoryView> view;
};

TEST_F(HexFieldTest, LayoutAndPlaceholder) {
  EXPECT_EQ(view->frame(), Rect(0, 0, 200, 28));
  EXPECT_EQ(view->hexField()->frame(), Rect(38, 3, 82, 22));
  EXPECT_EQ(view->hexField()->stringValue(), "");
  ASSERT_TRUE(view->hexField()->placeholderAttributedString());
  EXPECT_EQ(view->hexField()->placeholderAttributedString()->string, "#RRGGBB");
}

TEST_F(HexFieldTest, FollowsThePanelInUpperCase) {
  // 30, 144 and 255 give the hex pairs 1E, 90 and FF, written in upper case.
  desktop().chooseColorInPanel(Color::sRGB(30 / 255.0, 144 / 255.0, 1));
  EXPECT_EQ(view->hexField()->stringValue(), "#1E90FF");
}

// A colour set from the field is said as the wheel says its colour; a value that is no colour
// changes nothing and says nothing.
TEST_F(HexFieldTest, ATypedValueSetsThePanelAndStaysAsTyped) {
  // Lower case and surrounding spaces are both accepted; the panel gets the colour, the field
  // keeps the text as typed, and each entry announces "#1E90FF".
  for (const char* text : {"#1e90ff", " 1E90FF "}) {
    view->hexField()->setStringValue(text);
    view->hexField()->sendAction();
    EXPECT_EQ(ColorPanel::shared().color(), Color::sRGB(30 / 255.0, 144 / 255.0, 1)) << text;
    EXPECT_EQ(view->hexField()->stringValue(), text);
  }
  EXPECT_EQ(desktop().announcements(), (std::vector<std::string>{"#1E90FF", "#1E90FF"}));
  ColorPanel::shared().setColor(Color::black());
  // Five digits, a colour name, non-hex digits and an empty string are all rejected: the panel
  // stays black and nothing new is announced.
  for (const char* text : {"#12345", "blue", "#GGGGGG", ""}) {
    view->hexField()->setStringValue(text);
    view->hexField()->sendAction();
    EXPECT_EQ(ColorPanel::shared().color(), Color::black()) << text;
    EXPECT_EQ(view->hexField()->stringValue(), text);
  }
  // Still two, so neither setColor nor the rejected entries announced anything.
  EXPECT_EQ(desktop().announcements().size(), 2u);
}

TEST_F(HexFieldTest, IgnoresOtherSenders) {
  view->hexField()->setStringValue("#000000");
  // The sender is the test object, not the shared panel, so the field keeps its text.
  env().notificationCenter->post(std::string(ColorPanel::colorDidChangeNotification), this);
  EXPECT_EQ(view->hexField()->stringValue(), "#000000");
}

}  // namespace
}  // namespace flagrig
