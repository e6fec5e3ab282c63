#include <sys/resource.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QObject>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Desktop/Alert.h"
#include "Platform/Desktop/Application.h"
#include "Platform/Desktop/Button.h"
#include "Platform/Desktop/ColorPanel.h"
#include "Platform/Desktop/ColorWell.h"
#include "Platform/Desktop/ColorWheel.h"
#include "Platform/Desktop/DesktopCoordinates.h"
#include "Platform/Desktop/Image.h"
#include "Platform/Desktop/Menu.h"
#include "Platform/Desktop/MenuItem.h"
#include "Platform/Desktop/Panel.h"
#include "Platform/Desktop/PopUpButton.h"
#include "Platform/Desktop/Slider.h"
#include "Platform/Desktop/StatusBar.h"
#include "Platform/Desktop/TextField.h"
#include "Platform/Desktop/Window.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Linux/Qt/QtWindowHost.h"
#include "QtDesktopTest.h"

namespace platform::testing {
namespace {

class QtDesktopTests : public QtDesktopTest {
 protected:
  // Starts an XEmbed tray (trayer) at the right end of that edge of the screen, ended with the
  // test, and waits for it to announce itself; false when trayer is not installed.
  bool startTray(const std::string& edge) {
    if (xdesktop().run({"sh", "-c", "command -v trayer"}) != 0) return false;
    pid_t tray = xdesktop().spawn({"trayer", "--edge", edge, "--align", "right", "--widthtype",
                                   "request", "--height", "24", "--SetDockType", "true"});
    EXPECT_GT(tray, 0);
    if (tray > 0) started_.push_back(tray);
    EXPECT_TRUE(runUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }))
        << "the tray never announced itself";
    return true;
  }
};

// The names of the atoms in a window's ATOM-list property, read on a connection of our own.
std::set<std::string> atomNames(std::uint32_t window, const char* property) {
  std::set<std::string> names;
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return names;
  }
  auto intern = xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(property)), property),
      nullptr);
  xcb_atom_t atom = intern ? intern->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(intern);
  auto reply = xcb_get_property_reply(c, xcb_get_property(c, 0, window, atom, XCB_ATOM_ATOM, 0, 64),
                                      nullptr);
  if (reply) {
    auto* atoms = static_cast<xcb_atom_t*>(xcb_get_property_value(reply));
    int count = xcb_get_property_value_length(reply) / 4;
    for (int i = 0; i < count; ++i) {
      auto name = xcb_get_atom_name_reply(c, xcb_get_atom_name(c, atoms[i]), nullptr);
      if (!name) continue;
      names.emplace(xcb_get_atom_name_name(name),
                    static_cast<std::size_t>(xcb_get_atom_name_name_length(name)));
      std::free(name);
    }
    std::free(reply);
  }
  xcb_disconnect(c);
  return names;
}

double threadCPUSeconds() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A panel like a tag: borderless, non-activating, a coloured rounded body and a label.
class LabelPanel final : public Panel {
 public:
  explicit LabelPanel(Rect rect) : Panel(rect, StyleMask::nonactivatingPanel) {}
  bool canBecomeKey() const override { return true; }
};

TEST_F(QtDesktopTests, TheLoopWaitsInsideQtAndWakesForPostsTimersSourcesAndQtsOwnEvents) {
  // Work posted from another thread wakes the wait.
  std::atomic<bool> posted{false};
  std::thread poster([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    loop().post([&] { posted = true; });
  });
  EXPECT_TRUE(runUntil([&] { return posted.load(); }, 10));
  poster.join();

  // A deadline is met, not missed and not anticipated by much.
  auto start = loop().clock().uptime();
  Uptime firedAt{};
  loop().postAfter(0.12, [&] { firedAt = loop().clock().uptime(); });
  EXPECT_TRUE(runUntil([&] { return firedAt.count() != 0; }, 10));
  EXPECT_GE(toSeconds(firedAt - start), 0.12);
  EXPECT_LT(toSeconds(firedAt - start), 0.5);

  // A 30 Hz tick, as the tag poll runs, keeps its pace, and the waits between ticks sleep
  // rather than spin.
  int ticks = 0;
  auto tick = loop().scheduleTimer(1.0 / 30, TimerKind::repeating, [&](Timer&) { ++ticks; });
  double tickCPU = threadCPUSeconds();
  EXPECT_TRUE(runUntil([&] { return ticks >= 9; }, 10));
  EXPECT_LT(threadCPUSeconds() - tickCPU, 0.1);
  tick->invalidate();

  // A read source is served, and removed it is not called again.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  int reads = 0;
  RunLoop::SourceId id = 0;
  id = loop().addReadSource(fds[0], [&] {
    char byte;
    if (read(fds[0], &byte, 1) == 1) ++reads;
    loop().removeReadSource(id);
  });
  ASSERT_EQ(write(fds[1], "x", 1), 1);
  EXPECT_TRUE(runUntil([&] { return reads == 1; }, 10));
  ASSERT_EQ(write(fds[1], "y", 1), 1);
  runFor(0.05);
  EXPECT_EQ(reads, 1);
  close(fds[0]);
  close(fds[1]);

  // Qt's timers fire while our loop waits, and what Qt deletes later is deleted.
  bool qtTimer = false;
  QTimer::singleShot(20, [&] { qtTimer = true; });
  QPointer<QObject> doomed = new QObject();
  doomed->deleteLater();
  EXPECT_TRUE(runUntil([&] { return qtTimer && doomed.isNull(); }, 10));

  // Idle: a quarter of a second with nothing to do costs next to no CPU, even with a deadline
  // further away than Qt's timers can count.
  auto far = loop().postAfter(60.0 * 60 * 24 * 40, [] {});
  double before = threadCPUSeconds();
  runFor(0.25);
  EXPECT_LT(threadCPUSeconds() - before, 0.02);
  far->cancel();
}

TEST_F(QtDesktopTests, WindowsAndPanelsAppearWhereTheModelPutsThemWithTheirColours) {
  auto screens = desktop().screens();
  ASSERT_FALSE(screens.empty());
  Rect screen = screens.front()->frame();
  EXPECT_EQ(screen.origin, (Point{0, 0}));

  // Screen coordinates: y grows upwards from the bottom of the primary screen.
  auto window = std::make_shared<Window>(Rect(100, screen.height() - 400, 300, 200),
                                         StyleMask::titled | StyleMask::closable);
  window->setTitle("Qt backend window");
  window->contentView()->setWantsLayer(true);
  window->contentView()->layer()->setBackgroundColor(Color::sRGB(1, 0, 0));
  auto button = Button::withTitle("Press");
  button->setFrame(Rect(20, 20, 100, 24));
  window->contentView()->addSubview(button);
  window->makeKeyAndOrderFront();

  auto panel = std::make_shared<LabelPanel>(Rect(500, screen.height() - 150, 160, 30));
  panel->setOpaque(false);
  panel->setBackgroundColor(Color::clear());
  auto& body = *panel->contentView();
  body.setWantsLayer(true);
  body.layer()->setBackgroundColor(Color::sRGB(0, 0, 1));
  body.layer()->setCornerRadius(15);
  panel->orderFrontRegardless();

  QImage shot;
  bool drawn = runUntil([&] {
    shot = screenshot("window-and-panel");
    // Content top-left in root coordinates: (100, 200) for the window, (500, 120) the panel.
    return !shot.isNull() && near(shot.pixelColor(250, 260), QColor(255, 0, 0)) &&
           near(shot.pixelColor(580, 135), QColor(0, 0, 255));
  });
  ASSERT_TRUE(drawn) << "screenshot: window-and-panel.png";
  // The button is drawn over the red content (its face is light).
  QColor face = shot.pixelColor(100 + 70, 200 + 200 - 32);
  EXPECT_GT(face.lightness(), 200);
  // The panel's rounded corners show what is under them, not blue.
  EXPECT_FALSE(near(shot.pixelColor(501, 121), QColor(0, 0, 255)));
  // Its window number is the X window id, a top-level window (override-redirect, no frame).
  EXPECT_EQ(topLevelOf(panel->windowNumber()), panel->windowNumber());
  // The titled window is managed: its top-level is the window manager's frame, once the manager
  // has framed it (its content may show before).
  EXPECT_TRUE(
      runUntil([&] { return topLevelOf(window->windowNumber()) != window->windowNumber(); }));

  panel->orderOut();
  EXPECT_TRUE(runUntil([&] {
    shot = screenshot("panel-ordered-out");
    return !shot.isNull() && !near(shot.pixelColor(580, 135), QColor(0, 0, 255));
  }));
}

TEST_F(QtDesktopTests, APanelOrderedAboveAForeignWindowStaysDirectlyAboveItsFrame) {
  std::uint32_t target = startXterm("tag-target", 100, 100);
  std::uint32_t other = startXterm("tag-other", 300, 150);
  ASSERT_NE(target, 0u);
  ASSERT_NE(other, 0u);
  auto panel = std::make_shared<LabelPanel>(Rect(100, 500, 160, 30));
  panel->contentView()->setWantsLayer(true);
  panel->contentView()->layer()->setBackgroundColor(Color::sRGB(0, 0.6, 0));

  auto describe = [&] {
    std::string text;
    for (auto w : stacking()) {
      if (w == topLevelOf(target))
        text += "[target] ";
      else if (w == topLevelOf(other))
        text += "[other] ";
      else if (w == panel->windowNumber())
        text += "[panel] ";
      else
        text += std::to_string(w) + " ";
    }
    return text;
  };
  auto directlyAbove = [&](std::uint32_t window) {
    auto order = stacking();
    std::uint32_t frame = topLevelOf(window);
    for (std::size_t i = 0; i + 1 < order.size(); ++i) {
      if (order[i] == frame) return order[i + 1] == panel->windowNumber();
    }
    return false;
  };
  panel->orderFrontRegardless();
  panel->order(WindowOrderingMode::above, target);
  EXPECT_TRUE(runUntil([&] { return directlyAbove(target); })) << "above the target";

  // Another window raised over both: ordering again puts the panel back above its target only,
  // so the other window still covers it.
  ASSERT_TRUE(xdotool({"windowactivate", "--sync", std::to_string(other)}));
  ASSERT_TRUE(xdotool({"windowraise", std::to_string(other)}));
  ASSERT_TRUE(runUntil([&] {
    auto order = stacking();
    return !order.empty() && order.back() == topLevelOf(other);
  })) << describe();
  panel->order(WindowOrderingMode::above, target);
  EXPECT_TRUE(runUntil([&] {
    auto order = stacking();
    return directlyAbove(target) && order.back() == topLevelOf(other);
  })) << "above the target, under the raised window: "
      << describe();

  // The target raised over the other: the panel follows it up. Ordered once the window manager
  // has raised it: ordered before, the raise would come over the panel.
  ASSERT_TRUE(xdotool({"windowactivate", "--sync", std::to_string(target)}));
  ASSERT_TRUE(runUntil([&] {
    auto order = stacking();
    auto at = [&](std::uint32_t w) { return std::find(order.begin(), order.end(), w); };
    return at(topLevelOf(target)) > at(topLevelOf(other));
  })) << describe();
  panel->order(WindowOrderingMode::above, target);
  EXPECT_TRUE(runUntil(
      [&] { return directlyAbove(target) && stacking().back() == panel->windowNumber(); }));
}

TEST_F(QtDesktopTests, TypingALabelWithNonASCIITextReachesTheEditedField) {
  auto panel = std::make_shared<LabelPanel>(Rect(200, 400, 240, 30));
  panel->contentView()->setWantsLayer(true);
  panel->contentView()->layer()->setBackgroundColor(Color::sRGB(1, 0.8, 0));
  auto field = std::make_shared<TextField>(Rect(8, 4, 220, 22));
  field->setBezeled(false);
  field->setDrawsBackground(false);
  panel->contentView()->addSubview(field);
  bool returned = false;
  field->setAction([&](Control&) { returned = true; });
  panel->orderFrontRegardless();
  panel->makeKey();
  ASSERT_TRUE(panel->makeFirstResponder(field));
  ASSERT_TRUE(
      runUntil([&] { return panel->isKeyWindow() && desktop().application().hasKeyFocus(); }));
  // Keyboard focus is really ours: xdotool types into the focused window.
  ASSERT_TRUE(runUntil([&] { return QGuiApplication::focusWindow() != nullptr; }))
      << "the panel took the input focus";

  // A keyboard that has these characters, as a user's layout would (xdotool's own remapping per
  // key races with the toolkit reading the new map).
  ASSERT_EQ(xdesktop().run({"xmodmap", "-e", "keycode 200 = eacute Udiaeresis", "-e",
                            "keycode 201 = idiaeresis oslash", "-e", "keycode 202 = U2713"}),
            0);
  // The new map has reached the toolkit once a key of it types its character.
  ASSERT_TRUE(xdotool({"key", "eacute"}));
  ASSERT_TRUE(runUntil([&] { return field->stringValue() == "é"; })) << field->stringValue();
  ASSERT_TRUE(xdotool({"key", "BackSpace"}));
  ASSERT_TRUE(runUntil([&] { return field->stringValue().empty(); }));
  ASSERT_TRUE(xdotool({"type", "--delay", "30", "Café Ünïcødé ✓"}));
  EXPECT_TRUE(runUntil([&] { return field->stringValue() == "Café Ünïcødé ✓"; }))
      << "typed: " << field->stringValue();
  ASSERT_TRUE(xdotool({"key", "BackSpace"}));
  EXPECT_TRUE(runUntil([&] { return field->stringValue() == "Café Ünïcødé "; }));
  screenshot("typed-label");

  // Select all, then typing replaces the text; copy and paste go through the clipboard.
  ASSERT_TRUE(xdotool({"key", "ctrl+a"}));
  ASSERT_TRUE(xdotool({"type", "ok"}));
  EXPECT_TRUE(runUntil([&] { return field->stringValue() == "ok"; })) << field->stringValue();
  ASSERT_TRUE(xdotool({"key", "ctrl+c", "ctrl+v"}));
  EXPECT_TRUE(runUntil([&] { return field->stringValue() == "okok"; })) << field->stringValue();
  EXPECT_EQ(desktop().pasteboard().string(), std::optional<std::string>("ok"));
  ASSERT_TRUE(xdotool({"key", "ctrl+a", "BackSpace"}));
  EXPECT_TRUE(runUntil([&] { return field->stringValue().empty(); })) << field->stringValue();
  ASSERT_TRUE(xdotool({"key", "Return"}));
  EXPECT_TRUE(runUntil([&] { return returned; }));
}

class RebuildingDelegate final : public MenuDelegate {
 public:
  int updates = 0, closes = 0;
  std::string chosen;
  std::string firstTitle = "First";
  void menuNeedsUpdate(Menu& menu) override {
    ++updates;
    menu.removeAllItems();
    auto first = std::make_shared<MenuItem>(firstTitle, [this](MenuItem&) { chosen = "First"; });
    auto disabled =
        std::make_shared<MenuItem>("Disabled", [this](MenuItem&) { chosen = "Disabled"; });
    disabled->setEnabled(false);
    auto second = std::make_shared<MenuItem>(
        "Second", [this](MenuItem&) { chosen = "Second"; }, "q");
    menu.addItem(first);
    menu.addItem(MenuItem::separator());
    menu.addItem(disabled);
    menu.addItem(second);
  }
  void menuDidClose(Menu&) override { ++closes; }
};

// A status item showing the tag symbol, with a menu that its delegate fills as it opens.
struct TagStatusItem {
  std::shared_ptr<StatusItem> item;
  std::shared_ptr<RebuildingDelegate> delegate;
};
TagStatusItem tagStatusItem(linuxbackend::QtDesktop& desktop) {
  auto item = desktop.statusBar().statusItem(StatusItem::squareLength);
  item->button()->setImage(Image::systemSymbol("tag", "Flagrig"));
  auto menu = std::make_shared<Menu>();
  auto delegate = std::make_shared<RebuildingDelegate>();
  menu->setDelegate(delegate);
  item->setMenu(menu);
  return {item, delegate};
}

TEST_F(QtDesktopTests, TheStatusMenuIsRebuiltWhenItOpensAndRunsTheChosenItem) {
  auto item = desktop().statusBar().statusItem(StatusItem::squareLength);
  item->button()->setImage(Image::systemSymbol("tag.fill", "Flagrig"));
  auto menu = std::make_shared<Menu>();
  auto delegate = std::make_shared<RebuildingDelegate>();
  // A user's label: shown as typed, not as a mnemonic or a shortcut column.
  delegate->firstTitle = "R&D\tbox";
  menu->setDelegate(delegate);
  item->setMenu(menu);
  // The tray icon follows the status item before the loop next waits.
  ASSERT_TRUE(runUntil([&] { return desktop().trayIcon() != nullptr; }));
  EXPECT_EQ(desktop().trayIcon()->toolTip(), QString("Flagrig"));

  desktop().showMenu(*menu);
  ASSERT_TRUE(
      runUntil([&] { return desktop().openPopup() && desktop().openPopup()->isVisible(); }));
  EXPECT_EQ(delegate->updates, 1);
  QMenu* popup = desktop().openPopup();
  // Separator and disabled item kept; the key equivalent is shown.
  ASSERT_EQ(popup->actions().size(), 4);
  EXPECT_EQ(popup->actions()[0]->text(), QString("R&&D box"));
  EXPECT_TRUE(popup->actions()[1]->isSeparator());
  EXPECT_FALSE(popup->actions()[2]->isEnabled());
  EXPECT_EQ(popup->actions()[3]->text(), QString("Second\tCtrl+Q"));
  QRect shown = popup->geometry();
  EXPECT_TRUE(runUntil([&] {
    QImage shot = screenshot("status-menu");
    return !shot.isNull() && shot.pixelColor(shown.center()).lightness() > 150;
  }));

  // Down from the top: First, then Second (the disabled one is skipped).
  ASSERT_TRUE(xdotool({"key", "Down", "Down", "Return"}));
  EXPECT_TRUE(runUntil([&] { return delegate->chosen == "Second"; })) << delegate->chosen;
  EXPECT_EQ(delegate->closes, 1);
  EXPECT_EQ(desktop().openPopup(), nullptr);
}

// A tray asks for the side its panel has (16 px to 48 px, twice that on a scaled screen). The
// icon it gets must be drawn at that side: a smaller one scaled down blurs the one-pixel rim to
// a grey that hardly shows on a light panel, and a larger one is left small or scaled up soft.
TEST_F(QtDesktopTests, TheTrayIconIsDrawnSharpAndFullAtEverySideATrayAsksFor) {
  auto item = desktop().statusBar().statusItem(StatusItem::squareLength);
  item->button()->setImage(Image::systemSymbol("tag.fill", "Flagrig"));
  ASSERT_TRUE(runUntil([&] { return desktop().trayIcon() != nullptr; }));
  const QIcon icon = desktop().trayIcon()->icon();
  auto luminance = [](QColor c) {
    auto lin = [](double v) {
      return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
  };
  for (double dpr : {1.0, 2.0}) {
    for (int side : {16, 22, 24, 32, 48}) {
      QImage drawn = icon.pixmap(QSize(side, side), dpr).toImage();
      drawn.setDevicePixelRatio(1);  // measured in the tray's own pixels
      const int device = static_cast<int>(side * dpr);
      SCOPED_TRACE(::testing::Message() << side << " px at scale " << dpr);
      EXPECT_EQ(drawn.width(), device);
      EXPECT_EQ(drawn.height(), device);
      for (QColor panel : {QColor(Qt::black), QColor(Qt::white)}) {
        QImage onPanel(drawn.size(), QImage::Format_RGB32);
        onPanel.fill(panel);
        QPainter(&onPanel).drawImage(0, 0, drawn);
        double best = 1;
        int left = device, right = -1;
        for (int y = 0; y < onPanel.height(); ++y) {
          for (int x = 0; x < onPanel.width(); ++x) {
            double a = luminance(onPanel.pixelColor(x, y)), b = luminance(panel);
            double ratio = (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
            best = std::max(best, ratio);
            if (ratio < 3) continue;
            left = std::min(left, x);
            right = std::max(right, x);
          }
        }
        SCOPED_TRACE(panel.name().toStdString());
        // The rim and the glyph at their full colours somewhere: not blurred into greys.
        EXPECT_GE(best, 12.0);
        // Across most of the side the tray gives it.
        EXPECT_GE(right - left + 1, device * 6 / 10);
      }
    }
  }
}

// While a menu is open it has the keyboard: a key that reaches another of our windows then was
// pressed before the menu opened (a screen reader holds keys back a moment, then hands them on
// to where they were going, and Qt passes them to the open menu): it chooses nothing there,
// whichever item has the focus. A key sent to the menu chooses as ever.
TEST_F(QtDesktopTests, AKeyPressedBeforeAMenuOpenedChoosesNothingInIt) {
  auto window = std::make_shared<Window>(Rect(100, 100, 200, 100), StyleMask::titled);
  window->makeKeyAndOrderFront();
  ASSERT_TRUE(runUntil([&] { return placedAsModelled(*window); }));
  auto menu = std::make_shared<Menu>();
  std::string chosen;
  menu->addItem(std::make_shared<MenuItem>("Tag a Window", [&](MenuItem&) { chosen = "Tag"; }));
  desktop().showMenu(*menu, Point{300, 300});
  ASSERT_TRUE(
      runUntil([&] { return desktop().openPopup() && desktop().openPopup()->isVisible(); }));
  QMenu* popup = desktop().openPopup();
  popup->setActiveAction(popup->actions().front());
  QWindow* other = nullptr;
  for (QWindow* w : QGuiApplication::topLevelWindows()) {
    if (w->winId() == window->windowNumber()) other = w;
  }
  ASSERT_TRUE(other);
  QKeyEvent early(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QCoreApplication::sendEvent(other, &early);
  runFor(0.1);
  EXPECT_EQ(chosen, "");
  ASSERT_TRUE(desktop().openPopup() && desktop().openPopup()->isVisible());
  QKeyEvent late(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QCoreApplication::sendEvent(popup->windowHandle(), &late);
  EXPECT_TRUE(runUntil([&] { return chosen == "Tag"; }));
}

// A submenu opened from the keyboard takes the keys as its menu does, though they reach the
// window of the menu that opened it (the one that holds the keyboard): Down and Return choose
// its item.
TEST_F(QtDesktopTests, ASubmenuOpenedFromTheKeyboardChoosesWithReturn) {
  auto menu = std::make_shared<Menu>();
  auto more = std::make_shared<Menu>("More");
  std::string chosen;
  more->addItem(std::make_shared<MenuItem>("Deep", [&](MenuItem&) { chosen = "Deep"; }));
  auto item = std::make_shared<MenuItem>("More");
  item->setSubmenu(more);
  menu->addItem(item);
  desktop().showMenu(*menu, Point{300, 300});
  ASSERT_TRUE(
      runUntil([&] { return desktop().openPopup() && desktop().openPopup()->isVisible(); }));
  QMenu* popup = desktop().openPopup();
  popup->setActiveAction(popup->actions().front());
  ASSERT_TRUE(xdotool({"key", "Right"}));
  ASSERT_TRUE(runUntil([&] {
    auto* open = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    return open && open != popup && open->isVisible();
  }));
  ASSERT_TRUE(xdotool({"key", "Down", "Return"}));
  EXPECT_TRUE(runUntil([&] { return chosen == "Deep"; }));
}

// Without a compositor the screen shows only what a window drew after it was mapped: a second
// window over the first must show its content there, not black.
TEST_F(QtDesktopTests, ASecondWindowOverTheFirstShowsItsContentOnScreen) {
  Rect screen = desktop().screens().front()->frame();
  auto colored = [&](Rect rect, Color color, const char* title) {
    auto window = std::make_shared<Window>(rect, StyleMask::titled | StyleMask::closable);
    window->setTitle(title);
    window->contentView()->setWantsLayer(true);
    window->contentView()->layer()->setBackgroundColor(color);
    return window;
  };
  auto first = colored(Rect(100, screen.height() - 500, 400, 300), Color::sRGB(1, 0, 0), "First");
  first->makeKeyAndOrderFront();
  QImage shot;
  ASSERT_TRUE(runUntil([&] {
    shot = screenshot("first-window");
    return !shot.isNull() && near(shot.pixelColor(300, 350), QColor(255, 0, 0));
  })) << "screenshot: first-window.png";
  // Content top-left at (150, 250) in root coordinates, over the middle of the first.
  auto second =
      colored(Rect(150, screen.height() - 250 - 120, 200, 120), Color::sRGB(0, 0.5, 0), "Second");
  second->makeKeyAndOrderFront();
  EXPECT_TRUE(runUntil([&] {
    shot = screenshot("second-window");
    return !shot.isNull() && near(shot.pixelColor(250, 310), QColor(0, 128, 0));
  })) << "screenshot: second-window.png; pixel "
      << shot.pixelColor(250, 310).name().toStdString();
  second->orderOut();
  first->orderOut();
}

// The window manager offers maximising only where the style allows resizing. (openbox offers
// minimising to every window it manages, whatever the Motif hints or the window type say.)
TEST_F(QtDesktopTests, TheWindowManagerOffersMaximiseOnlyWhereTheStyleAllows) {
  Rect screen = desktop().screens().front()->frame();
  struct Case {
    std::uint64_t style;
    bool maximise;
  } cases[] = {
      {StyleMask::titled | StyleMask::closable, false},
      {StyleMask::titled | StyleMask::closable | StyleMask::resizable, true},
      {StyleMask::titled | StyleMask::closable | StyleMask::miniaturizable, false},
      {StyleMask::titled | StyleMask::closable | StyleMask::miniaturizable | StyleMask::resizable,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.style);
    auto window = std::make_shared<Window>(Rect(200, screen.height() - 400, 300, 200), c.style);
    window->setTitle("Decorated");
    window->makeKeyAndOrderFront();
    std::set<std::string> actions;
    ASSERT_TRUE(runUntil([&] {
      actions = atomNames(window->windowNumber(), "_NET_WM_ALLOWED_ACTIONS");
      return actions.count("_NET_WM_ACTION_CLOSE") > 0;
    }));
    EXPECT_EQ(actions.count("_NET_WM_ACTION_RESIZE") > 0, c.maximise);
    EXPECT_EQ(actions.count("_NET_WM_ACTION_MAXIMIZE_HORZ") > 0, c.maximise);
    EXPECT_EQ(actions.count("_NET_WM_ACTION_MAXIMIZE_VERT") > 0, c.maximise);
    window->orderOut();
  }
}

// A user's resize (asked of the window manager, as a drag of the border does) stops at the
// window's minimum content size, set before the window shows or while it is on screen.
TEST_F(QtDesktopTests, AUsersResizeStopsAtTheMinimumContentSize) {
  Rect screen = desktop().screens().front()->frame();
  for (bool whileShown : {false, true}) {
    SCOPED_TRACE(whileShown ? "set while shown" : "set before");
    auto window =
        std::make_shared<Window>(Rect(200, screen.height() - 500, 400, 300),
                                 StyleMask::titled | StyleMask::closable | StyleMask::resizable);
    window->setTitle("Resizable");
    if (!whileShown) window->setContentMinSize({360, 260});
    window->makeKeyAndOrderFront();
    ASSERT_TRUE(runUntil([&] {
      return placedAsModelled(*window) &&
             !atomNames(window->windowNumber(), "_NET_WM_ALLOWED_ACTIONS").empty();
    }));
    if (whileShown) window->setContentMinSize({360, 260});
    // The window manager takes the limit from the size hints, once they reached the server.
    ASSERT_TRUE(runUntil([&] {
      return minimumSizeHint(window->windowNumber()) == QSize(360, 260);
    })) << minimumSizeHint(window->windowNumber()).width();
    std::string id = std::to_string(window->windowNumber());
    ASSERT_TRUE(xdotool({"windowsize", id, "120", "90"}));
    // Smaller than allowed: the window manager gives the least it may.
    EXPECT_TRUE(runUntil([&] {
      return window->contentRect().size == Size{360, 260} && placedAsModelled(*window);
    })) << window->contentRect().width()
        << " x " << window->contentRect().height();
    // Larger stays free.
    ASSERT_TRUE(xdotool({"windowsize", id, "600", "420"}));
    EXPECT_TRUE(runUntil([&] { return std::abs(window->contentRect().width() - 600) < 1; }));
    window->orderOut();
  }
}

// A pop-up button's menu opens below the button, from a click or from the keyboard, however far
// the pointer is.
TEST_F(QtDesktopTests, APopUpButtonsMenuOpensBelowTheButton) {
  Rect screen = desktop().screens().front()->frame();
  auto window = std::make_shared<Window>(Rect(300, screen.height() - 500, 400, 300),
                                         StyleMask::titled | StyleMask::closable);
  window->setTitle("Pop-up");
  auto popUp = std::make_shared<PopUpButton>(Rect(40, 200, 160, 24));
  popUp->addItems({"System", "Menlo", "Monaco"});
  window->contentView()->addSubview(popUp);
  window->makeKeyAndOrderFront();
  ASSERT_TRUE(runUntil([&] { return placedAsModelled(*window); }));
  ASSERT_TRUE(xdotool({"mousemove", "5", "5"}));
  popUp->performKeyboardAction();
  QWidget* menu = nullptr;
  ASSERT_TRUE(runUntil([&] { return (menu = QApplication::activePopupWidget()) != nullptr; }));
  // The button's bottom left on the X screen (y downwards).
  Rect content = window->contentRect();
  Rect root = desktop().toRoot(Rect(content.x() + 40, content.y() + 200, 0, 0));
  QPoint at = menu->geometry().topLeft();
  EXPECT_NEAR(at.x(), root.x(), 2);
  EXPECT_NEAR(at.y(), root.y(), 2);
  menu->close();
  window->orderOut();
}

TEST_F(QtDesktopTests, AnAlertRunsAsAModalSessionAndAnswersWithItsButton) {
  Alert alert;
  alert.setMessageText("Remove every tag?");
  alert.setInformativeText("Ünïcødé information");
  alert.addButton("Remove");
  alert.addButton("Cancel");
  bool timerFired = false;
  std::vector<std::uint32_t> type;
  QRect frame;
  auto started = loop().clock().uptime();
  // Common-mode timers keep firing during the session; this one presses Esc when it is shown.
  auto press = loop().scheduleTimer(
      0.05, TimerKind::repeating,
      [&](Timer& timer) {
        timerFired = true;
        auto window = alert.window();
        if (toSeconds(loop().clock().uptime() - started) > kStateDeadline) {
          ADD_FAILURE() << "the alert never became key";
          timer.invalidate();
          desktop().application().abortModal();
          return;
        }
        if (!window->isVisible() || !window->isKeyWindow()) return;
        // Keys go where the X server has the focus.
        QWindow* focus = QGuiApplication::focusWindow();
        if (!focus || focus->winId() != window->windowNumber()) return;
        // Framed by the window manager.
        if (topLevelOf(window->windowNumber()) == window->windowNumber()) return;
        timer.invalidate();
        type = property(window->windowNumber(), "_NET_WM_WINDOW_TYPE");
        frame = frameOnRoot(window->windowNumber());
        screenshot("alert");
        xdotool({"key", "Escape"});
      },
      RunLoopModes::common());
  long response = alert.runModal();
  EXPECT_TRUE(timerFired);
  EXPECT_EQ(response, ModalResponse::secondButton);
  press->invalidate();
  // A dialog of the whole application, centred on the screen.
  // The preferred type first (Qt names the normal type after it, for older managers).
  ASSERT_FALSE(type.empty());
  EXPECT_EQ(type.front(), atom("_NET_WM_WINDOW_TYPE_DIALOG"));
  QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_NEAR(frame.center().x(), screen.center().x(), 4);
  EXPECT_NEAR(frame.center().y(), screen.center().y(), 6);
}

TEST_F(QtDesktopTests, TheTrayIconInAnXEmbedTrayOpensTheStatusMenuOnAClick) {
  if (!startTray("top")) GTEST_SKIP() << "trayer is not installed";
  ASSERT_FALSE(HasFailure());
  auto [item, delegate] = tagStatusItem(desktop());
  // Embedded: the icon has a place on the screen.
  ASSERT_TRUE(runUntil([&] {
    return desktop().trayIcon() && !desktop().trayIcon()->geometry().isEmpty();
  })) << "the status item was not embedded in the tray";
  // The tray may still move the icon while it settles, and Qt hears of a move after the server
  // made it: click once the server shows our icon's window where Qt has the icon. A click that
  // went there must open the menu; one the tray's moving the icon away overtook is made again.
  auto open = [&] { return desktop().openPopup() && desktop().openPopup()->isVisible(); };
  auto started = loop().clock().uptime();
  while (!open() && toSeconds(loop().clock().uptime() - started) < kStateDeadline) {
    QRect icon;
    ASSERT_TRUE(runUntil([&] {
      icon = desktop().trayIcon()->geometry();
      return !icon.isEmpty() && oursAt(icon.center());
    })) << "the icon is not where Qt has it";
    ASSERT_TRUE(clickAt(icon.center()));
    runUntil([&] {
      return open() || desktop().trayIcon()->geometry() != icon || !oursAt(icon.center());
    });
  }
  ASSERT_TRUE(open()) << "a click on the tray icon did not open the menu (opened "
                      << delegate->updates << " times, closed " << delegate->closes << " times)";
  EXPECT_EQ(delegate->updates, 1);
  // Drawn on the screen, not only mapped.
  QRect shown = desktop().openPopup()->geometry();
  EXPECT_TRUE(runUntil([&] {
    QImage shot = screenshot("tray-menu");
    return !shot.isNull() && shot.pixelColor(shown.center()).lightness() > 150;
  }));
  ASSERT_TRUE(xdotool({"key", "Down", "Return"}));
  EXPECT_TRUE(runUntil([&] { return delegate->chosen == "First"; })) << delegate->chosen;

  // A double click opens it and leaves it open: the second press, which the menu its first
  // press opened takes (a pop-up takes every press), is not one outside the menu that closes
  // it. The pointer, moved after both presses onto the first item, marks it in the menu still
  // open.
  ASSERT_TRUE(runUntil([&] { return !open(); }));
  const QPoint at = desktop().trayIcon()->geometry().center();
  ASSERT_TRUE(xdotool({"mousemove", std::to_string(at.x()), std::to_string(at.y()), "click",
                       "--repeat", "2", "--delay", "80", "1"}));
  ASSERT_TRUE(runUntil(open));
  QMenu* popup = desktop().openPopup();
  const QPoint first = popup->mapToGlobal(popup->actionGeometry(popup->actions().front()).center());
  ASSERT_TRUE(xdotool({"mousemove", std::to_string(first.x()), std::to_string(first.y())}));
  EXPECT_TRUE(runUntil([&] { return open() && desktop().openPopup()->activeAction(); }))
      << "the menu closed at the second click (opened " << delegate->updates << " times, closed "
      << delegate->closes << " times)";
}

// The status item's place is where the tray shows it, in screen coordinates: a panel at the
// bottom right puts it at the bottom right (y upwards). A hidden item has none.
TEST_F(QtDesktopTests, TheStatusItemsFrameIsWhereTheTrayShowsIt) {
  if (!startTray("bottom")) GTEST_SKIP() << "trayer is not installed";
  ASSERT_FALSE(HasFailure());
  auto item = desktop().statusBar().statusItem(StatusItem::squareLength);
  item->button()->setImage(Image::systemSymbol("tag", "Flagrig"));
  Rect screen = desktop().screens().front()->frame();
  std::optional<Rect> frame;
  // Embedded and settled at the panel's right end.
  ASSERT_TRUE(runUntil([&] {
    frame = desktop().statusItemFrame(*item);
    return frame && oursAt(desktop().trayIcon()->geometry().center()) &&
           frame->maxX() > screen.maxX() - 8;
  })) << "the status item has no place at the right of the screen";
  EXPECT_LT(frame->minY(), 24) << "not at the bottom: " << frame->minY();
  EXPECT_GE(frame->minY(), 0);
  EXPECT_LE(frame->maxX(), screen.maxX());
  item->setVisible(false);
  EXPECT_FALSE(desktop().statusItemFrame(*item));
}

// Each press on the tray icon that Qt reports opens the status menu, also one Qt takes for the
// second half of a double click: a click shortly after an earlier one at the same spot, as when
// a click closed the menu or was on an icon since made again (a tray restarted; the tests of one
// process, each with an icon of its own). A double click whose first half opened the menu
// leaves it open.
TEST_F(QtDesktopTests, EveryClickOnTheTrayIconOpensTheStatusMenu) {
  auto [item, delegate] = tagStatusItem(desktop());
  desktop().showStatusItemsNow();
  QSystemTrayIcon* icon = desktop().trayIcon();
  ASSERT_TRUE(icon);
  auto open = [&] { return desktop().openPopup() && desktop().openPopup()->isVisible(); };
  struct Case {
    const char* what;
    QSystemTrayIcon::ActivationReason reason;
  } cases[] = {
      {"a click", QSystemTrayIcon::Trigger},
      {"the second half of a double click", QSystemTrayIcon::DoubleClick},
      {"a middle click", QSystemTrayIcon::MiddleClick},
  };
  int opened = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    emit icon->activated(c.reason);
    ASSERT_TRUE(runUntil(open));
    EXPECT_EQ(delegate->updates, ++opened);
    emit icon->activated(QSystemTrayIcon::DoubleClick);
    EXPECT_TRUE(open());
    EXPECT_EQ(delegate->updates, opened) << "a double click opened the open menu again";
    desktop().openPopup()->close();
    ASSERT_TRUE(runUntil([&] { return !open(); }));
  }
}

TEST_F(QtDesktopTests, ScreensSideBySideHaveFramesInScreenCoordinates) {
  // Two monitors of different heights on the one Xvfb screen: the primary at the left.
  ASSERT_EQ(xdesktop().run({"xrandr", "--setmonitor", "left", "800/200x900/250+0+0", "screen"}), 0);
  ASSERT_EQ(xdesktop().run({"xrandr", "--setmonitor", "right", "800/200x600/150+800+0", "none"}),
            0);
  bool two = runUntil([&] { return desktop().screens().size() == 2; }, 10);
  if (!two) {
    xdesktop().run({"xrandr", "--delmonitor", "left"});
    xdesktop().run({"xrandr", "--delmonitor", "right"});
    GTEST_SKIP() << "Qt did not take up the monitors (" << desktop().screens().size()
                 << " screens)";
  }
  auto screens = desktop().screens();
  // The primary screen's bottom left is the origin; y grows upwards.
  EXPECT_EQ(screens[0]->frame(), Rect(0, 0, 800, 900));
  EXPECT_EQ(screens[1]->frame(), Rect(800, 300, 800, 600));
  auto bounds = DesktopCoordinates::desktopBounds(screens);
  ASSERT_TRUE(bounds);
  EXPECT_EQ(bounds->maxY(), 900);
  xdesktop().run({"xrandr", "--delmonitor", "left"});
  xdesktop().run({"xrandr", "--delmonitor", "right"});
  runUntil([&] { return desktop().screens().size() == 1; }, 10);
}

// A taskbar (tint2's) reads a window's state once, when it maps. An ordinary window maps in the
// taskbar under either policy, since the activation-policy rules make the application regular
// for it (a turn later, as the status menu's "Settings…" does). A panel (the colour panel, an
// alert) never has a button of its own, as the Dock lists no panel; a flip of the policy while
// either is open changes neither.
TEST_F(QtDesktopTests, OrdinaryWindowsMapInTheTaskbarAndPanelsNever) {
  auto& app = desktop().application();
  auto skipsTaskbar = [&](const Window& window) {
    return atomNames(window.windowNumber(), "_NET_WM_STATE").count("_NET_WM_STATE_SKIP_TASKBAR") >
           0;
  };
  // The state the window manager reads at the map: Qt's requests have reached the server, and
  // the main loop has not turned since the window was ordered front.
  auto skipsTaskbarAtMap = [&](Window& window) {
    window.orderFront();
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* qt = x11 ? x11->connection() : nullptr;
    EXPECT_TRUE(qt);
    if (qt) std::free(xcb_get_input_focus_reply(qt, xcb_get_input_focus(qt), nullptr));
    return skipsTaskbar(window);
  };
  enum class Kind { window, utilityPanel, alertPanel };
  struct Case {
    const char* what;
    Kind kind;
    ActivationPolicy policy;
    bool skips;
  };
  for (const Case& c :
       {Case{"an ordinary window", Kind::window, ActivationPolicy::accessory, false},
        Case{"an ordinary window of a regular application", Kind::window, ActivationPolicy::regular,
             false},
        Case{"a utility panel", Kind::utilityPanel, ActivationPolicy::accessory, true},
        Case{"a utility panel of a regular application", Kind::utilityPanel,
             ActivationPolicy::regular, true},
        Case{"an alert of a regular application", Kind::alertPanel, ActivationPolicy::regular,
             true}}) {
    SCOPED_TRACE(c.what);
    app.setActivationPolicy(c.policy);
    std::shared_ptr<Window> window;
    if (c.kind == Kind::window) {
      window = std::make_shared<Window>(Rect(200, 200, 300, 150), StyleMask::titled);
    } else if (c.kind == Kind::utilityPanel) {
      window = std::make_shared<Panel>(Rect(200, 200, 300, 150), StyleMask::titled |
                                                                     StyleMask::closable |
                                                                     StyleMask::utilityWindow);
      window->setLevel(WindowLevel::floating);
    } else {
      window = std::make_shared<Panel>(Rect(200, 200, 300, 150), StyleMask::titled);
      window->setLevel(WindowLevel::modalPanel);
      window->makeDialog(nullptr);
    }
    // Qt may tell of the focus the previous case's window had only after it closed, and the
    // application deactivates then: a panel hiding on deactivation is withdrawn, and the window
    // manager clears a withdrawn window's state (shown again, see the next test). Kept on
    // screen, the state checked is that of a mapped window.
    window->setHidesOnDeactivate(false);
    window->setTitle(c.what);
    EXPECT_EQ(skipsTaskbarAtMap(*window), c.skips);
    // Managed, the window manager holds the same state.
    EXPECT_TRUE(runUntil([&] {
      return topLevelOf(window->windowNumber()) != window->windowNumber() &&
             skipsTaskbar(*window) == c.skips;
    }));
    // The policy flips while it is open (the last ordinary window closed, or one opened).
    // The window manager handles requests in order: once it has moved the window, it has
    // handled the state asked for before.
    app.setActivationPolicy(c.policy == ActivationPolicy::regular ? ActivationPolicy::accessory
                                                                  : ActivationPolicy::regular);
    QRect before = frameOnRoot(window->windowNumber());
    window->setFrameOrigin({260, 240});
    // Moved within its frame: a frame gone (the window withdrawn) is no move.
    EXPECT_TRUE(runUntil([&] {
      return topLevelOf(window->windowNumber()) != window->windowNumber() &&
             frameOnRoot(window->windowNumber()) != before;
    }));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(skipsTaskbar(*window), c.skips) << "after the policy flipped";
    window->close();
  }
}

// The colour panel hides while another application is active, and the window manager clears
// the state of a window it no longer shows: shown again, the panel still has no taskbar button.
TEST_F(QtDesktopTests, APanelHiddenWhileTheApplicationWasInactiveMapsAgainOutOfTheTaskbar) {
  auto& app = desktop().application();
  auto skipsTaskbar = [&](const Window& window) {
    return atomNames(window.windowNumber(), "_NET_WM_STATE").count("_NET_WM_STATE_SKIP_TASKBAR") >
           0;
  };
  auto managed = [&](const Window& window) {
    return topLevelOf(window.windowNumber()) != window.windowNumber();
  };
  std::uint32_t xterm = startXterm("another-application", 500, 100);
  ASSERT_NE(xterm, 0u);
  auto window = std::make_shared<Window>(Rect(100, 300, 300, 150), StyleMask::titled);
  window->makeKeyAndOrderFront();
  app.activate();
  // Active because the window has the focus, so that another window taking it deactivates.
  ASSERT_TRUE(runUntil(
      [&] { return app.isActive() && window->isKeyWindow() && QGuiApplication::focusWindow(); }));
  auto panel = std::make_shared<Panel>(
      Rect(450, 300, 200, 150), StyleMask::titled | StyleMask::closable | StyleMask::utilityWindow);
  panel->setLevel(WindowLevel::floating);
  ASSERT_TRUE(panel->hidesOnDeactivate());
  panel->orderFront();
  ASSERT_TRUE(runUntil([&] { return managed(*panel) && skipsTaskbar(*panel); }));

  ASSERT_TRUE(xdotool({"windowactivate", "--sync", std::to_string(xterm)}));
  ASSERT_TRUE(runUntil([&] { return !app.isActive() && !panel->isVisible() && !managed(*panel); }))
      << "active " << app.isActive() << ", panel visible " << panel->isVisible();

  app.activate();
  ASSERT_TRUE(panel->isVisible());
  // What the window manager reads as it maps the panel again.
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  ASSERT_TRUE(x11);
  std::free(xcb_get_input_focus_reply(x11->connection(), xcb_get_input_focus(x11->connection()),
                                      nullptr));
  EXPECT_TRUE(skipsTaskbar(*panel)) << "as it maps again";
  EXPECT_TRUE(runUntil([&] { return managed(*panel) && skipsTaskbar(*panel); })) << "managed again";
  panel->close();
  window->close();
}

// A full-screen borderless window that takes the keyboard, as a pick's overlay does.
class Overlay final : public Window {
 public:
  using Window::Window;
  bool canBecomeKey() const override { return true; }
};

TEST_F(QtDesktopTests, AnOverlayGrabsTheKeyboardSoThatEscReachesTheApplicationsMonitor) {
  std::uint32_t xterm = startXterm("under-the-overlay", 100, 100);
  ASSERT_NE(xterm, 0u);
  ASSERT_TRUE(xdotool({"windowactivate", "--sync", std::to_string(xterm)}));
  auto screen = desktop().screens().front()->frame();
  auto overlay = std::make_shared<Overlay>(screen, StyleMask::borderless);
  overlay->setLevel(1000);
  overlay->setOpaque(false);
  overlay->setBackgroundColor(Color::black().withAlphaComponent(0.3));
  // As a pick does: a local monitor for Esc, the overlay ordered in while another application
  // is active.
  int escapes = 0;
  auto monitor = desktop().application().addLocalMonitor(
      eventMaskFor(EventType::keyDown), [&](const Event& event) -> std::optional<Event> {
        if (event.keyCode != KeyCode::escape) return event;
        ++escapes;
        return std::nullopt;
      });
  overlay->makeKeyAndOrderFront();
  // Dimmed: without a compositor the overlay paints what was under it, darker.
  QImage shot;
  ASSERT_TRUE(runUntil([&] {
    shot = screenshot("overlay");
    QColor xtermBody = shot.isNull() ? QColor() : shot.pixelColor(200, 200);
    return xtermBody.isValid() && xtermBody.lightness() > 100 && xtermBody.lightness() < 220;
  })) << "the xterm shows through, dimmed";
  ASSERT_TRUE(xdotool({"key", "Escape"}));
  EXPECT_TRUE(runUntil([&] { return escapes == 1; })) << escapes << " escapes";
  desktop().application().removeMonitor(monitor);
  overlay->orderOut();
}

// Another client may hold the keyboard when the overlay comes up (its menu is open): the
// overlay takes the keyboard once it is let go, and Esc still reaches the monitor.
TEST_F(QtDesktopTests, AnOverlayTakesTheKeyboardOnceAnotherClientLetsItGo) {
  auto connect = [&] { return xcb_connect(xdesktop().display().c_str(), nullptr); };
  std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> other(connect(), xcb_disconnect);
  std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> probe(connect(), xcb_disconnect);
  ASSERT_FALSE(xcb_connection_has_error(other.get()) || xcb_connection_has_error(probe.get()));
  auto grab = [](xcb_connection_t* c) {
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    auto* reply = xcb_grab_keyboard_reply(
        c,
        xcb_grab_keyboard(c, 1, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
        nullptr);
    bool taken = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
    std::free(reply);
    return taken;
  };
  ASSERT_TRUE(grab(other.get()));

  auto screen = desktop().screens().front()->frame();
  auto overlay = std::make_shared<Overlay>(screen, StyleMask::borderless);
  overlay->setLevel(1000);
  overlay->setOpaque(false);
  overlay->setBackgroundColor(Color::sRGB(1, 1, 1, 0.3));
  int escapes = 0;
  auto monitor = desktop().application().addLocalMonitor(
      eventMaskFor(EventType::keyDown), [&](const Event& event) -> std::optional<Event> {
        if (event.keyCode != KeyCode::escape) return event;
        ++escapes;
        return std::nullopt;
      });
  overlay->makeKeyAndOrderFront();
  // Painted over the black root, so it asked for the keyboard while the other client held it.
  ASSERT_TRUE(runUntil([&] { return screenShows(QRect(40, 40, 8, 8), QColor(77, 77, 77)); }));
  // Let go, and a round trip so that the server has done so before anyone asks.
  xcb_ungrab_keyboard(other.get(), XCB_CURRENT_TIME);
  std::free(xcb_get_input_focus_reply(other.get(), xcb_get_input_focus(other.get()), nullptr));
  // The overlay holds the keyboard now: a third client's grab is refused.
  EXPECT_TRUE(runUntil([&] {
    if (!grab(probe.get())) return true;
    xcb_ungrab_keyboard(probe.get(), XCB_CURRENT_TIME);
    std::free(xcb_get_input_focus_reply(probe.get(), xcb_get_input_focus(probe.get()), nullptr));
    return false;
  })) << "the overlay never took the keyboard";
  ASSERT_TRUE(xdotool({"key", "Escape"}));
  EXPECT_TRUE(runUntil([&] { return escapes == 1; })) << escapes << " escapes";
  desktop().application().removeMonitor(monitor);
  overlay->orderOut();
}

// Where a point of a view (in its own coordinates) is on the X screen.
QPoint rootPointOf(QtDesktopTest& test, const View& view, Point local) {
  (void)test;
  Point inWindow = view.convertToWindow(local);
  Rect content = view.window()->contentRect();
  Rect root = static_cast<linuxbackend::QtDesktop&>(*env().desktop)
                  .toRoot(Rect(content.x() + inWindow.x, content.y() + inWindow.y, 0, 0));
  return QPoint(static_cast<int>(std::lround(root.x())), static_cast<int>(std::lround(root.y())));
}

// The wheel picks hue and saturation, the slider beside it the brightness: a dark colour without
// typing, dragged with the pointer or stepped with the keys.
TEST_F(QtDesktopTests, TheColourPanelsWheelAndBrightnessSliderSetTheColourOfTheActiveWell) {
  auto window = std::make_shared<Window>(Rect(100, 300, 200, 100), StyleMask::titled);
  auto well = std::make_shared<ColorWell>(Rect(20, 20, 44, 24));
  window->contentView()->addSubview(well);
  window->makeKeyAndOrderFront();
  auto& panel = desktop().colorPanel();
  auto accessory = std::make_shared<View>(Rect(0, 0, 220, 40));
  accessory->setWantsLayer(true);
  accessory->layer()->setBackgroundColor(Color::gray(0.5));
  panel.setAccessoryView(accessory);
  well->activate();
  panel.orderFront();
  ASSERT_TRUE(runUntil([&] { return placedAsModelled(*window) && placedAsModelled(panel); }));
  const auto& wheel = *panel.wheel();
  const auto& slider = *panel.brightnessSlider();
  // The wheel's right edge is pure red (hue 0, full saturation). Where the panel is comes
  // afresh each time: the window manager may still place it after it was mapped.
  QPoint red;
  ASSERT_TRUE(runUntil([&] {
    red = rootPointOf(*this, wheel, {wheel.circle().maxX() - 3, wheel.circle().midY()});
    QImage shot = screenshot("colour-panel");
    return !shot.isNull() && near(shot.pixelColor(red), QColor(255, 0, 0), 40);
  }));
  ASSERT_TRUE(clickAt(red));
  EXPECT_TRUE(runUntil([&] {
    auto c = well->color().toSRGB();
    return c && c->redComponent() > 0.9 && c->greenComponent() < 0.2 && c->blueComponent() < 0.2;
  }));

  // The knob dragged down the track: a dark red.
  double middle = slider.bounds().width() / 2;
  QPoint knob = rootPointOf(*this, slider, {middle, slider.bounds().height() - Slider::trackInset});
  QPoint low = rootPointOf(*this, slider, {middle, Slider::trackInset + 4});
  ASSERT_TRUE(xdotool({"mousemove", std::to_string(knob.x()), std::to_string(knob.y())}));
  ASSERT_TRUE(xdotool({"mousedown", "1"}));
  ASSERT_TRUE(xdotool({"mousemove", std::to_string(low.x()), std::to_string(low.y() - 20)}));
  ASSERT_TRUE(xdotool({"mousemove", std::to_string(low.x()), std::to_string(low.y())}));
  ASSERT_TRUE(xdotool({"mouseup", "1"}));
  EXPECT_TRUE(runUntil([&] {
    HSB hsb = HSB::of(well->color());
    return hsb.brightness < 0.1 && hsb.brightness > 0 && hsb.hue < 0.02 && hsb.saturation > 0.9;
  })) << HSB::of(well->color()).brightness;
  screenshot("colour-panel-dark-red");

  // With the keys: the slider is the second stop of the panel's loop.
  ASSERT_TRUE(runUntil([&] { return panel.isKeyWindow(); }));
  ASSERT_TRUE(xdotool({"key", "Tab", "Tab", "End"}));
  EXPECT_TRUE(runUntil([&] { return HSB::of(well->color()).brightness > 0.99; }));
  EXPECT_EQ(panel.firstResponder().get(), &slider);
  ASSERT_TRUE(xdotool({"key", "Page_Down", "Down", "Down"}));
  EXPECT_TRUE(runUntil([&] { return std::abs(HSB::of(well->color()).brightness - 0.4) < 0.01; }))
      << HSB::of(well->color()).brightness;
  // The slider wears the focus ring; the wheel is drawn at its brightness (once Qt has
  // painted the change, which a slow build may not have done yet).
  QPoint centre = rootPointOf(*this, wheel, {wheel.circle().midX(), wheel.circle().midY() + 20});
  EXPECT_TRUE(runUntil([&] {
    QImage shot = screenshot("colour-panel-slider-focused");
    return !shot.isNull() && near(shot.pixelColor(centre), QColor(102, 102, 102), 30);
  })) << "the wheel's white at 40%";
}

// The panel is a utility window of the window it serves from its first map: the window manager
// reads its type, WM_TRANSIENT_FOR and the taskbar state before it maps it, so it never gets a
// taskbar entry of its own (even while the application shows its windows in the taskbar). It
// dresses as that window: dark beside a dark window, light beside a light one.
TEST_F(QtDesktopTests, TheColourPanelIsAUtilityWindowOfTheWindowItServesInItsAppearance) {
  desktop().application().setActivationPolicy(ActivationPolicy::regular);
  auto window =
      std::make_shared<Window>(Rect(100, 200, 300, 200), StyleMask::titled | StyleMask::closable);
  window->setTitle("Settings");
  window->setAppearance(Appearance::darkAqua);
  auto well = std::make_shared<ColorWell>(Rect(20, 20, 44, 24));
  window->contentView()->addSubview(well);
  window->makeKeyAndOrderFront();
  ASSERT_TRUE(runUntil([&] { return placedAsModelled(*window); }));
  auto& panel = desktop().colorPanel();
  std::uint32_t id = panel.windowNumber();
  auto types = property(id, "_NET_WM_WINDOW_TYPE");
  ASSERT_FALSE(types.empty());
  EXPECT_EQ(types.front(), atom("_NET_WM_WINDOW_TYPE_UTILITY"))
      << "from the native window's making";

  // Another client watches the panel's window from before it is first shown.
  xcb_connection_t* watcher = xcb_connect(xdesktop().display().c_str(), nullptr);
  ASSERT_FALSE(xcb_connection_has_error(watcher));
  std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  xcb_change_window_attributes(watcher, id, XCB_CW_EVENT_MASK, &mask);
  std::free(xcb_get_input_focus_reply(watcher, xcb_get_input_focus(watcher), nullptr));
  well->activate();
  std::set<std::uint32_t> setBeforeMap;
  bool mapped = false;
  ASSERT_TRUE(runUntil([&] {
    while (xcb_generic_event_t* event = xcb_poll_for_event(watcher)) {
      auto type = event->response_type & 0x7f;
      if (type == XCB_PROPERTY_NOTIFY && !mapped)
        setBeforeMap.insert(reinterpret_cast<xcb_property_notify_event_t*>(event)->atom);
      if (type == XCB_MAP_NOTIFY) mapped = true;
      std::free(event);
    }
    return mapped;
  }));
  xcb_disconnect(watcher);
  EXPECT_TRUE(setBeforeMap.count(atom("WM_TRANSIENT_FOR")));
  EXPECT_TRUE(setBeforeMap.count(atom("_NET_WM_STATE")));
  EXPECT_EQ(property(id, "WM_TRANSIENT_FOR"), std::vector<std::uint32_t>{window->windowNumber()});
  EXPECT_TRUE(runUntil(
      [&] { return atomNames(id, "_NET_WM_STATE").count("_NET_WM_STATE_SKIP_TASKBAR") > 0; }));
  EXPECT_EQ(atomNames(window->windowNumber(), "_NET_WM_STATE").count("_NET_WM_STATE_SKIP_TASKBAR"),
            0u)
      << "the window it serves keeps its entry";

  // Dark beside the dark window: the margin right of the slider shows the panel's fill.
  Rect content = panel.contentRect();
  auto fillAt = [&] {
    Rect root = desktop().toRoot(Rect(content.maxX() - 4, content.midY(), 0, 0));
    return QPoint(static_cast<int>(root.x()), static_cast<int>(root.y()));
  };
  EXPECT_TRUE(runUntil([&] {
    content = panel.contentRect();
    QImage shot = screenshot("colour-panel-beside-a-dark-window");
    return placedAsModelled(panel) && near(shot.pixelColor(fillAt()), QColor(28, 28, 31), 6);
  }));
  auto light = std::make_shared<Window>(Rect(700, 200, 300, 200), StyleMask::titled);
  auto lightWell = std::make_shared<ColorWell>(Rect(20, 20, 44, 24));
  light->contentView()->addSubview(lightWell);
  light->makeKeyAndOrderFront();
  lightWell->activate();
  EXPECT_TRUE(runUntil([&] {
    content = panel.contentRect();
    QImage shot = screenshot("colour-panel-beside-a-light-window");
    return near(shot.pixelColor(fillAt()), QColor(237, 237, 237), 6);
  }));
  EXPECT_TRUE(runUntil([&] {
    return property(id, "WM_TRANSIENT_FOR") == std::vector<std::uint32_t>{light->windowNumber()};
  })) << "it follows the window it serves";
}

// The window manager minimises the colour panel with the window it serves (it is a utility window
// of it), and the panel is hidden while the application is inactive. Shown again once the window
// is back, it comes up as a window on screen: minimised, it would take the window it serves down
// with it again at every restore.
TEST_F(QtDesktopTests, TheColourPanelShownAgainAfterItsWindowWasMinimisedLeavesThatWindowUp) {
  auto window =
      std::make_shared<Window>(Rect(100, 200, 300, 200),
                               StyleMask::titled | StyleMask::closable | StyleMask::miniaturizable);
  window->setTitle("Settings");
  auto well = std::make_shared<ColorWell>(Rect(20, 20, 44, 24));
  window->contentView()->addSubview(well);
  window->makeKeyAndOrderFront();
  ASSERT_TRUE(runUntil([&] { return placedAsModelled(*window); }));
  auto& panel = desktop().colorPanel();
  well->activate();
  ASSERT_TRUE(runUntil([&] { return placedAsModelled(panel); }));
  auto state = [&](const Window& w) {
    auto values = property(w.windowNumber(), "WM_STATE");
    return values.empty() ? 0u : values.front();
  };
  constexpr std::uint32_t normal = 1, iconic = 3;
  ASSERT_TRUE(xdotool({"windowminimize", std::to_string(window->windowNumber())}));
  QWidget* panelHost = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->winId() == panel.windowNumber()) panelHost = w;
  }
  ASSERT_TRUE(panelHost);
  // Until Qt has heard of it too.
  ASSERT_TRUE(runUntil([&] {
    return state(*window) == iconic && state(panel) == iconic &&
           (panelHost->windowState() & Qt::WindowMinimized);
  }));
  panel.orderOut();
  ASSERT_TRUE(xdotool({"windowactivate", std::to_string(window->windowNumber())}));
  ASSERT_TRUE(runUntil([&] { return state(*window) == normal; }));
  panel.orderFront();
  EXPECT_TRUE(runUntil([&] { return state(panel) == normal; }));
  EXPECT_EQ(state(*window), normal);
}

// The colour panel opens beside the window of its well, and the window manager's frame of it
// lies inside the screen's visible frame: on a 1600 x 900 and a 1024 x 768 screen, with the
// window at the left and at the right edge. Each case is the panel's first showing, in a process
// and on a desktop of its own.
struct ColourPanelCase {
  const char* name;
  bool small;
  bool atRight;
};

class QtColourPanelPlacementTest : public QtDesktopTest,
                                   public ::testing::WithParamInterface<ColourPanelCase> {};

TEST_P(QtColourPanelPlacementTest, TheColourPanelOpensBesideItsWellsWindowInsideTheScreen) {
  const ColourPanelCase& c = GetParam();
  auto& panel = desktop().colorPanel();
  if (c.small) {
    ASSERT_EQ(xdesktop().run({"xrandr", "--setmonitor", "small", "1024/270x768/200+0+0", "screen"}),
              0);
    if (!runUntil([&] { return desktop().screens().front()->frame().width() == 1024; }, 10)) {
      xdesktop().run({"xrandr", "--delmonitor", "small"});
      GTEST_SKIP() << "Qt did not take up the 1024 x 768 monitor";
    }
  }
  QScreen* qscreen = QGuiApplication::primaryScreen();
  ASSERT_TRUE(qscreen);
  QRect available = qscreen->availableGeometry();
  Rect visible = desktop().screens().front()->visibleFrame();
  auto window =
      std::make_shared<Window>(Rect(0, 0, 460, 640), StyleMask::titled | StyleMask::closable);
  window->setTitle("Settings");
  Rect frame = window->frame();
  double x = c.atRight ? visible.maxX() - frame.width() - 4 : visible.minX() + 4;
  window->setFrameOrigin({x, visible.maxY() - 60 - frame.height()});
  auto well = std::make_shared<ColorWell>(Rect(28, 12, 28, 28));
  window->contentView()->addSubview(well);
  window->makeKeyAndOrderFront();
  ASSERT_TRUE(
      runUntil([&] { return topLevelOf(window->windowNumber()) != window->windowNumber(); }));
  well->activate();
  QRect panelFrame, windowFrame;
  // The window manager frames the panel after it is mapped: wait for its frame to settle.
  bool inside = runUntil([&] {
    std::uint32_t top = panel.isVisible() ? topLevelOf(panel.windowNumber()) : 0;
    if (top == 0 || top == panel.windowNumber()) return false;
    panelFrame = frameOnRoot(top);
    windowFrame = frameOnRoot(window->windowNumber());
    // A frame the window manager has only just made is a pixel at the root's corner.
    bool framed = panelFrame.width() + 4 >= panel.frame().width() &&
                  windowFrame.width() + 4 >= window->frame().width();
    return framed && available.contains(panelFrame) && !panelFrame.intersects(windowFrame);
  });
  screenshot(std::string("colour-panel-beside-") + c.name);
  EXPECT_TRUE(inside) << "panel frame " << panelFrame.x() << "," << panelFrame.y() << " "
                      << panelFrame.width() << "x" << panelFrame.height() << "; window frame "
                      << windowFrame.x() << "," << windowFrame.y() << " " << windowFrame.width()
                      << "x" << windowFrame.height() << "; visible " << available.x() << ","
                      << available.y() << " " << available.width() << "x" << available.height();
  EXPECT_EQ(panelFrame.center().x() > windowFrame.center().x(), !c.atRight);
  window->close();
  EXPECT_TRUE(runUntil([&] { return !panel.isVisible(); }));
  if (c.small) xdesktop().run({"xrandr", "--delmonitor", "small"});
}

INSTANTIATE_TEST_SUITE_P(Screens, QtColourPanelPlacementTest,
                         ::testing::Values(ColourPanelCase{"1600x900-left", false, false},
                                           ColourPanelCase{"1600x900-right", false, true},
                                           ColourPanelCase{"1024x768-left", true, false},
                                           ColourPanelCase{"1024x768-right", true, true}),
                         [](const auto& instance) {
                           std::string name = instance.param.name;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

// Where a framed window goes to lie wholly in a work area: moved in, and shrunk first where it is
// larger than the area less its frame, though not to nothing in an area with no room at all.
TEST(QtWindowFit, AFramedWindowIsMovedAndShrunkIntoTheWorkArea) {
  using linuxbackend::fitInWorkArea;
  const QMargins frame(1, 30, 1, 1);
  const QRect area(0, 40, 960, 500);
  struct Case {
    const char* name;
    QRect client;
    QRect fitted;
  };
  for (const Case& c : {
           Case{"inside: left alone", QRect(100, 100, 460, 300), QRect(100, 100, 460, 300)},
           Case{"title bar above the area", QRect(250, 20, 460, 300), QRect(250, 70, 460, 300)},
           Case{"past the right and bottom", QRect(900, 400, 200, 200), QRect(759, 339, 200, 200)},
           Case{"taller than the area", QRect(250, -74, 460, 640), QRect(250, 70, 460, 469)},
           Case{"larger both ways", QRect(-50, 0, 1200, 900), QRect(1, 70, 958, 469)},
       }) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fitInWorkArea(c.client, frame, area), c.fitted);
  }
  // A work area with no room to speak of: the window keeps a size to work with, its corner in it.
  EXPECT_EQ(fitInWorkArea(QRect(5, 5, 460, 640), frame, QRect(0, 0, 20, 20)),
            QRect(1, 30, 240, 160));
  EXPECT_EQ(fitInWorkArea(QRect(5, 5, 100, 50), frame, QRect(0, 0, 20, 20)), QRect(1, 30, 100, 50));
  EXPECT_EQ(fitInWorkArea(QRect(5, 5, 460, 640), frame, QRect()), QRect(5, 5, 460, 640))
      << "no work area known: nowhere to fit it in";
}

struct SmallScreenCase {
  const char* name;
  // A monitor of that size in the X screen's top left corner.
  int width;
  int height;
  // The height a panel at the top of the screen reserves.
  int panel;
};

class QtWindowFitTest : public QtDesktopTest,
                        public ::testing::WithParamInterface<SmallScreenCase> {
 protected:
  // A dock window along the top of the screen that reserves `height` for itself, as a panel
  // does; it goes with the connection.
  xcb_connection_t* reserveTop(int height, int width) {
    xcb_connection_t* c = xcb_connect(xdesktop().display().c_str(), nullptr);
    if (xcb_connection_has_error(c)) return c;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_window_t panel = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, panel, screen->root, 0, 0,
                      static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    auto set = [&](const char* name, xcb_atom_t type, std::vector<std::uint32_t> values) {
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, panel, atom(name), type, 32,
                          static_cast<std::uint32_t>(values.size()), values.data());
    };
    set("_NET_WM_WINDOW_TYPE", XCB_ATOM_ATOM, {atom("_NET_WM_WINDOW_TYPE_DOCK")});
    auto top = static_cast<std::uint32_t>(height);
    set("_NET_WM_STRUT", XCB_ATOM_CARDINAL, {0, 0, top, 0});
    set("_NET_WM_STRUT_PARTIAL", XCB_ATOM_CARDINAL,
        {0, 0, top, 0, 0, 0, 0, 0, 0, static_cast<std::uint32_t>(width - 1), 0, 0});
    xcb_map_window(c, panel);
    xcb_flush(c);
    return c;
  }
};

// The settings window's size (460 x 640 points, not resizable) on screens that have less room,
// as a desktop scaled by 1.5 or 2 gives it (1600x900 at 144 dpi; 1920x1080, 1366x768 and
// 1280x720 at 192 dpi), one under a panel that comes later: centred, the window with its title
// bar lies wholly in the work area, shrunk to the room there is, and the model has the size and
// place it took; a panel that comes takes its room from it. Moved by the program with its title
// bar above the screen, it is kept inside again; moved by the window manager partly off the
// screen, it stays there.
TEST_P(QtWindowFitTest, AWindowTallerThanTheWorkAreaLiesWhollyInIt) {
  const SmallScreenCase& c = GetParam();
  std::string geometry = std::to_string(c.width) + "/254x" + std::to_string(c.height) + "/143+0+0";
  ASSERT_EQ(xdesktop().run({"xrandr", "--setmonitor", "fit", geometry, "screen"}), 0);
  xcb_connection_t* panel = nullptr;
  struct Restore {
    std::function<void()> undo;
    ~Restore() { undo(); }
  } restore{[&] {
    if (panel) xcb_disconnect(panel);
    xdesktop().run({"xrandr", "--delmonitor", "fit"});
    runUntil([&] { return desktop().screens().front()->frame().width() == 1600; }, 10);
  }};
  if (!runUntil([&] { return desktop().screens().front()->frame().width() == c.width; }, 10))
    GTEST_SKIP() << "Qt did not take up the " << c.name << " monitor";
  QScreen* qscreen = QGuiApplication::primaryScreen();
  ASSERT_TRUE(qscreen);
  ASSERT_TRUE(runUntil([&] {
    return qscreen->availableGeometry() == QRect(0, 0, c.width, c.height);
  })) << "Qt never took up the monitor's work area";
  QRect available = qscreen->availableGeometry();
  auto window = std::make_shared<Window>(
      Rect(0, 0, 460, 640), StyleMask::titled | StyleMask::closable | StyleMask::miniaturizable);
  window->setTitle("Large text");
  window->center();
  window->makeKeyAndOrderFront();
  QRect frame;
  auto whollyInside = [&] {
    if (!placedAsModelled(*window)) return false;
    frame = frameOnRoot(window->windowNumber());
    // A frame the window manager has only just made is a pixel at the root's corner.
    return frame.height() > window->contentRect().height() && available.contains(frame);
  };
  EXPECT_TRUE(runUntil(whollyInside))
      << "frame " << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height()
      << "; work area " << available.x() << "," << available.y() << " " << available.width() << "x"
      << available.height();
  if (c.panel) {
    // A panel that comes after the window takes its room from under it: the window moves down
    // and gives way.
    panel = reserveTop(c.panel, c.width);
    ASSERT_TRUE(runUntil([&] { return qscreen->availableGeometry().top() == c.panel; }))
        << "the window manager never reserved the panel's room";
    available = qscreen->availableGeometry();
    EXPECT_TRUE(runUntil(whollyInside))
        << "under the panel: frame " << frame.x() << "," << frame.y() << " " << frame.width() << "x"
        << frame.height();
  }
  screenshot(std::string("window-fits-") + c.name);
  EXPECT_EQ(window->contentRect().width(), 460);
  EXPECT_LT(window->contentRect().height(), 640) << "the window takes the room there is";
  EXPECT_GT(window->contentRect().height(), available.height() - 60)
      << "and all of it, less its frame";
  EXPECT_EQ(minimumSizeHint(window->windowNumber()).height(),
            static_cast<int>(window->contentRect().height()))
      << "its one size is the one it took";

  Rect visible = desktop().screens().front()->visibleFrame();
  window->setFrameOrigin({visible.minX() - 80, visible.maxY() - window->frame().height() + 100});
  EXPECT_TRUE(runUntil(whollyInside)) << "moved: frame " << frame.x() << "," << frame.y() << " "
                                      << frame.width() << "x" << frame.height();

  // Where the window manager puts it, for the user, it stays: partly off the screen too.
  std::string id = std::to_string(window->windowNumber());
  ASSERT_TRUE(xdotool({"windowmove", id, "-120", std::to_string(available.top() + 40)}));
  EXPECT_TRUE(runUntil([&] {
    return placedAsModelled(*window) && rootGeometry(window->windowNumber()).x() < 0;
  })) << "the window went back into the work area";
  window->close();
}

INSTANTIATE_TEST_SUITE_P(Screens, QtWindowFitTest,
                         ::testing::Values(SmallScreenCase{"1600x900_at_144dpi", 1066, 600, 0},
                                           SmallScreenCase{"1920x1080_at_192dpi", 960, 540, 0},
                                           SmallScreenCase{"1366x768_at_192dpi_under_a_panel", 683,
                                                           384, 24},
                                           SmallScreenCase{"1280x720_at_192dpi", 640, 360, 0}),
                         [](const auto& instance) { return std::string(instance.param.name); });

// A window of ours destroyed by another client (XDestroyWindow, as `xdotool windowclose` does)
// counts as closed, once, whatever its delegate would say; shown again it gets a new native
// window, and everything goes on.
TEST_F(QtDesktopTests, AWindowDestroyedFromOutsideCountsAsClosedAndCanOpenAgain) {
  struct Counting : WindowDelegate {
    int asked = 0, closed = 0;
    bool windowShouldClose(Window&) override {
      ++asked;
      return false;
    }
    void windowWillClose(Window&) override { ++closed; }
  };
  auto delegate = std::make_shared<Counting>();
  auto window =
      std::make_shared<Window>(Rect(200, 200, 300, 150), StyleMask::titled | StyleMask::closable);
  window->setTitle("Destroyed from outside");
  window->setReleasedWhenClosed(false);
  window->setDelegate(delegate);
  window->makeKeyAndOrderFront();
  std::uint32_t first = window->windowNumber();
  ASSERT_TRUE(runUntil([&] { return topLevelOf(first) != first && topLevelOf(first) != 0; }));

  xcb_connection_t* other = xcb_connect(nullptr, nullptr);
  ASSERT_FALSE(xcb_connection_has_error(other));
  xcb_destroy_window(other, first);
  // A round trip before hanging up, as XCloseDisplay does: the server may drop what a closed
  // connection left unread.
  free(xcb_get_input_focus_reply(other, xcb_get_input_focus(other), nullptr));
  xcb_disconnect(other);
  EXPECT_TRUE(runUntil([&] { return delegate->closed == 1 && !window->isVisible(); }));
  runFor(0.3);
  EXPECT_EQ(delegate->closed, 1);
  EXPECT_EQ(delegate->asked, 0) << "not a request: the window is gone";

  window->makeKeyAndOrderFront();
  std::uint32_t second = window->windowNumber();
  EXPECT_NE(second, first);
  EXPECT_EQ(desktop().application().windowWithNumber(second), window);
  EXPECT_TRUE(runUntil([&] { return topLevelOf(second) != second && topLevelOf(second) != 0; }))
      << "a new window is mapped";
  screenshot("window-shown-again-after-destroyed");
  // Its close button works as before.
  delegate->asked = 0;
  window->performClose();
  EXPECT_EQ(delegate->asked, 1);
  window->close();
  EXPECT_EQ(delegate->closed, 2);
  runFor(0.2);
}

// The application's icon is every window's icon for the window manager (_NET_WM_ICON), at the
// small and the large sizes.
TEST_F(QtDesktopTests, EveryWindowCarriesTheApplicationsIcon) {
  QImage square(256, 256, QImage::Format_ARGB32);
  square.fill(QColor(217, 119, 6));
  auto file = std::filesystem::temp_directory_path() / "flagrig-test-icon.png";
  ASSERT_TRUE(square.save(QString::fromStdString(file.string()), "PNG"));
  auto png = Image::fromPNGFile(file.string());
  std::filesystem::remove(file);
  ASSERT_TRUE(png);
  desktop().application().setApplicationIconImage(png);
  auto window = std::make_shared<Window>(Rect(300, 300, 200, 100), StyleMask::titled);
  window->orderFront();
  std::vector<std::uint32_t> icon;
  EXPECT_TRUE(runUntil([&] {
    icon = property(window->windowNumber(), "_NET_WM_ICON");
    return !icon.empty();
  }));
  // Width, height and the pixels, one image after another.
  std::set<std::uint32_t> sides;
  for (std::size_t at = 0; at + 2 <= icon.size();) {
    sides.insert(icon[at]);
    at += 2 + std::size_t{icon[at]} * icon[at + 1];
  }
  EXPECT_TRUE(sides.count(16) && sides.count(32) && sides.count(48)) << sides.size();
  window->orderOut();
  desktop().application().setApplicationIconImage(nullptr);
}

// Two monitors side by side: opened from a window on the second, the panel stands on the second,
// beside the window, wherever the window is on it. Each edge is the panel's first showing, in a
// process and on a desktop of its own.
class QtColourPanelMonitorTest : public QtDesktopTest,
                                 public ::testing::WithParamInterface<bool> {};

TEST_P(QtColourPanelMonitorTest, TheColourPanelOpensOnTheMonitorOfItsWellsWindow) {
  ASSERT_EQ(xdesktop().run({"xrandr", "--setmonitor", "one", "800/211x900/238+0+0", "screen"}), 0);
  ASSERT_EQ(xdesktop().run({"xrandr", "--setmonitor", "two", "800/211x900/238+800+0", "none"}), 0);
  struct Restore {
    std::function<void()> undo;
    ~Restore() { undo(); }
  } restore{[this] {
    xdesktop().run({"xrandr", "--delmonitor", "two"});
    xdesktop().run({"xrandr", "--delmonitor", "one"});
    runUntil([&] { return desktop().screens().size() == 1; }, 10);
  }};
  if (!runUntil([&] { return desktop().screens().size() == 2; }, 10))
    GTEST_SKIP() << "Qt did not take up the two monitors";
  auto& panel = desktop().colorPanel();
  const bool atRight = GetParam();
  auto screens = desktop().screens();
  auto second = *std::max_element(screens.begin(), screens.end(), [](auto& a, auto& b) {
    return a->frame().minX() < b->frame().minX();
  });
  Rect visible = second->visibleFrame();
  auto window =
      std::make_shared<Window>(Rect(0, 0, 460, 640), StyleMask::titled | StyleMask::closable);
  window->setTitle("Settings");
  double x = atRight ? visible.maxX() - 460 - 4 : visible.minX() + 4;
  window->setFrameOrigin({x, visible.maxY() - 60 - 640});
  auto well = std::make_shared<ColorWell>(Rect(28, 12, 28, 28));
  window->contentView()->addSubview(well);
  window->makeKeyAndOrderFront();
  ASSERT_TRUE(
      runUntil([&] { return topLevelOf(window->windowNumber()) != window->windowNumber(); }));
  well->activate();
  QRect panelFrame, windowFrame;
  const QRect monitor(800, 0, 800, 900);
  bool onSecond = runUntil([&] {
    std::uint32_t top = panel.isVisible() ? topLevelOf(panel.windowNumber()) : 0;
    if (top == 0 || top == panel.windowNumber()) return false;
    panelFrame = frameOnRoot(top);
    windowFrame = frameOnRoot(window->windowNumber());
    return monitor.contains(panelFrame) && !panelFrame.intersects(windowFrame);
  });
  EXPECT_TRUE(onSecond) << "panel frame " << panelFrame.x() << "," << panelFrame.y() << " "
                        << panelFrame.width() << "x" << panelFrame.height();
  window->close();
  EXPECT_TRUE(runUntil([&] { return !panel.isVisible(); }));
}

INSTANTIATE_TEST_SUITE_P(Edges, QtColourPanelMonitorTest, ::testing::Values(false, true),
                         [](const auto& instance) {
                           return std::string(instance.param ? "RightEdge" : "LeftEdge");
                         });

}  // namespace
}  // namespace platform::testing
