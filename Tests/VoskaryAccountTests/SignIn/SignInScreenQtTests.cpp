// The sign-in screen drawn by the Qt form renderer on a private X desktop.
#include <QApplication>
#include <QImage>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include "Platform/Desktop/Window.h"
#include "Platform/Linux/Qt/QtFormRenderer.h"
#include "Platform/Linux/Qt/QtViewPainter.h"
#include "PlatformTests/Linux/Qt/QtFormWindowTest.h"
#include "Support/Qt/WindowScreenshot.h"
#include "VoskaryAccount/SignIn/VoskarySignInScreen.h"

namespace voskary::testing {
namespace {

using platform::Color;
using platform::Rect;
using platform::Window;
using platform::linuxbackend::QtFormRenderer;
using Hint = OAuthDriver::ProviderHint;
using Phase = VoskarySignInScreen::Phase;
namespace forms = platform::forms;

// Accent for the form and the provider buttons; the first test also derives the expected e-mail
// button fill from it.
const Color accent = Color::sRGB(0.95, 0.45, 0.15);
// Window background. Times 255 its channels come to about 20, 20, 26, the colour the first test
// expects near the image's bottom-left corner.
const Color backdrop = Color::sRGB(0.08, 0.08, 0.10);

class SignInScreenQtTest : public platform::testing::QtFormWindowTest {
 protected:
  void SetUp() override {
    platform::testing::QtDesktopTest::SetUp();
    // Stops before building the host or window when the desktop is unavailable or set-up has
    // already failed.
    if (IsSkipped() || HasFatalFailure()) return;
    // The builder runs on every render and reads the "phase" and "appName" cells, so setting a
    // cell rebuilds the screen from the new values.
    host = forms::FormHost::make([this](forms::FormHost& h) {
      int phase = h.cell("phase", 0).get();
      std::string name = h.cell("appName", "Flagrig").get();
      std::optional<std::string> email;
      // Phase 4 is the same ready phase as index 0 but with an e-mail, which swaps the provider
      // block for the signed-in account block.
      if (phase == 4) email = "ann@example.com";
      // Indexed by the phase cell, so the cell must stay within 0..4.
      const Phase phases[] = {Phase::ready(), Phase::busy(),
                              Phase::error("The browser sign-in was refused. Try again."),
                              Phase::offline(), Phase::ready()};
      return VoskarySignInScreen(
                 nullptr, name, "Pin small coloured tags to your windows.",
                 VoskaryProviderButtonStyle::dark(accent), phases[phase],
                 platform::URL("https://voskary.example/privacy"),
                 platform::URL("https://voskary.example/terms"), email,
                 [this](Hint hint) { taps.push_back(hint); }, [this] { ++cancels; }, nullptr,
                 nullptr)
          .body()
          .colorScheme(forms::ColorScheme::dark)
          .accentColor(accent);
    });
    auto screen = desktop().screens().front()->frame();
    // A 440 x 640 window, 120 from the left, whose bottom edge sits 80 above the bottom of the
    // first screen's frame.
    window = std::make_shared<Window>(Rect(120, screen.height() - 80 - 640, 440, 640),
                                      platform::StyleMask::titled | platform::StyleMask::closable);
    window->setTitle("Sign in");
    window->setBackgroundColor(backdrop);
    presentAndWait(440);
  }

  // The node with that key in the host's tree.
  const forms::Node* keyed(std::string_view key, const forms::Node* from = nullptr) const {
    // Searches the whole tree unless a subtree is given.
    return forms::findKeyed(from ? *from : host->tree(), key);
  }
  QWidget* widgetOf(std::string_view key) {
    const forms::Node* node = keyed(key);
    // A missing node and a node with no widget both give null, which the tests use to tell that a
    // row is absent.
    return node ? renderer->widgetFor(node->identity()) : nullptr;
  }
  void setPhase(int phase) {
    // Without this early return no render would follow the set, and the wait below would fail.
    if (host->cell("phase", 0).get() == phase) return;
    int before = host->renderCount();
    host->cell("phase", 0).set(phase);
    // Waits on the host's render counter rather than a fixed delay; the pause after it gives the
    // renderer time to apply the new tree to the widgets.
    ASSERT_TRUE(runUntil([&] { return host->renderCount() > before; }));
    runFor(0.15);
  }
  // The window's pixels as Qt draws them, kept as a file.
  QImage shoot(const std::string& name) {
    return platform::testing::keepScreenshot(*renderer->rootWidget(), name);
  }
  QColor colourAt(const QImage& image, QWidget* widget, QPoint offset) {
    // The screenshot covers the root widget, so the widget-local point is mapped into its
    // top-level window's coordinates before the pixel is read.
    QPoint p = widget->mapTo(widget->window(), offset);
    return image.pixelColor(p);
  }

  std::vector<Hint> taps;
  int cancels = 0;
};

TEST_F(SignInScreenQtTest, EachPhaseIsDrawnInAWindow) {
  const char* names[] = {"signin-ready", "signin-busy", "signin-error", "signin-offline",
                         "signin-account"};
  for (int phase = 0; phase < 5; ++phase) {
    SCOPED_TRACE(names[phase]);
    setPhase(phase);
    QImage image = shoot(names[phase]);
    ASSERT_FALSE(image.isNull());
    // 5 px in from the bottom-left corner lies outside the content, so it should show the
    // backdrop.
    QColor back = image.pixelColor(5, image.height() - 5);
    EXPECT_TRUE(platform::testing::near(back, QColor(20, 20, 26), 6)) << back.name().toStdString();
    if (phase <= 2) {
      // Dark style: a white Apple button (dimmed while busy), a near-black Google button with its
      // border, the e-mail button in the accent.
      QWidget* apple = widgetOf("apple");
      ASSERT_TRUE(apple);
      // 6 px in from the right end at mid-height, inside the fill and clear of the rounded edge.
      QColor appleFill = colourAt(image, apple, QPoint(apple->width() - 6, apple->height() / 2));
      if (phase == 1) {
        // White at 55 %, and faded as a disabled control, over the backdrop.
        double k = 0.55 * QtFormRenderer::disabledOpacity;
        QColor dimmed = QColor::fromRgbF(static_cast<float>(k + (1 - k) * 0.08),
                                         static_cast<float>(k + (1 - k) * 0.08),
                                         static_cast<float>(k + (1 - k) * 0.10));
        EXPECT_TRUE(platform::testing::near(appleFill, dimmed, 10))
            << appleFill.name().toStdString();
      } else {
        EXPECT_TRUE(platform::testing::near(appleFill, Qt::white))
            << appleFill.name().toStdString();
      }
      QWidget* google = widgetOf("google");
      ASSERT_TRUE(google);
      QColor googleFill =
          colourAt(image, google, QPoint(google->width() - 8, google->height() / 2));
      // 19, 19, 20 on the 0-255 scale is about 0.075, 0.075, 0.08, the dark palette's Google fill.
      EXPECT_TRUE(platform::testing::near(googleFill, QColor(19, 19, 20), 12))
          << googleFill.name().toStdString();
      QWidget* email = widgetOf("email");
      QColor emailFill = colourAt(image, email, QPoint(email->width() - 6, email->height() / 2));
      // While busy the e-mail button is drawn faded as disabled, so its fill is compared only in
      // the other phases.
      if (phase != 1) {
        EXPECT_TRUE(platform::testing::near(
            emailFill,
            platform::linuxbackend::toQColor(VoskaryProviderButtonStyle::dark(accent).emailFill())))
            << emailFill.name().toStdString();
      }
      EXPECT_EQ(widgetOf("progress") != nullptr, phase == 1);
      EXPECT_EQ(widgetOf("cancel") != nullptr, phase == 1);
      EXPECT_EQ(widgetOf("error") != nullptr, phase == 2);
    } else {
      // Phases 3 and 4 replace the provider block: the offline phase shows its own block, and the
      // account phase shows the button for using a different account.
      EXPECT_FALSE(widgetOf("apple")) << "the provider buttons are gone";
      EXPECT_EQ(widgetOf("offline") != nullptr, phase == 3);
      EXPECT_EQ(widgetOf("useDifferentAccount") != nullptr, phase == 4);
    }
  }
  // And once from the X server itself, as a user sees it.
  QImage screen = screenshot("signin-screen");
  EXPECT_FALSE(screen.isNull());
}

TEST_F(SignInScreenQtTest, AClickOnGoogleReachesOnTap) {
  QWidget* google = widgetOf("google");
  ASSERT_TRUE(google);
  QPoint at = google->mapToGlobal(QPoint(google->width() / 2, google->height() / 2));
  // --sync makes xdotool wait until the pointer has arrived, so the click lands on the button.
  ASSERT_TRUE(xdotool({"mousemove", "--sync", std::to_string(at.x()), std::to_string(at.y())}));
  ASSERT_TRUE(xdotool({"click", "1"}));
  EXPECT_TRUE(runUntil([&] { return !taps.empty(); }, 10));
  EXPECT_EQ(taps, std::vector<Hint>{Hint::google});

  // Busy: the same click does nothing; "Cancel sign-in" answers.
  setPhase(1);
  // The pointer still rests on the Google button. While busy the button does not answer, so after
  // the pause the list still holds one entry.
  ASSERT_TRUE(xdotool({"click", "1"}));
  runFor(0.3);
  EXPECT_EQ(taps.size(), 1u);
  QWidget* cancel = widgetOf("cancel");
  ASSERT_TRUE(cancel);
  at = cancel->mapToGlobal(QPoint(cancel->width() / 2, cancel->height() / 2));
  ASSERT_TRUE(xdotool({"mousemove", "--sync", std::to_string(at.x()), std::to_string(at.y())}));
  ASSERT_TRUE(xdotool({"click", "1"}));
  EXPECT_TRUE(runUntil([&] { return cancels == 1; }, 10));
}

TEST_F(SignInScreenQtTest, ARedrawKeepsTheWidgetsOfNodesThatStay) {
  QWidget* name = widgetOf("appName");
  QWidget* google = widgetOf("google");
  ASSERT_TRUE(name && google);
  // Total widgets the renderer has built so far; an unchanged count shows that no widget was
  // rebuilt.
  int created = renderer->widgetsCreated();

  int before = host->renderCount();
  // A change to appName alone re-renders with only new text, so existing widgets must keep their
  // identity.
  host->cell<std::string>("appName").set("Flagrig Beta");
  ASSERT_TRUE(runUntil([&] { return host->renderCount() > before; }));
  EXPECT_EQ(widgetOf("appName"), name) << "a text change does not recreate its widget";
  EXPECT_EQ(widgetOf("google"), google);
  EXPECT_EQ(renderer->widgetsCreated(), created);

  // Busy adds the progress row and the cancel control and keeps the rest.
  setPhase(1);
  EXPECT_EQ(widgetOf("google"), google);
  EXPECT_EQ(widgetOf("appName"), name);
  // Busy adds widgets for the progress row and the cancel control, while the existing ones stay.
  EXPECT_GT(renderer->widgetsCreated(), created);
  ASSERT_TRUE(widgetOf("progress"));
  // Back to ready: they go again.
  setPhase(0);
  EXPECT_FALSE(widgetOf("progress"));
  EXPECT_EQ(widgetOf("google"), google);
}

TEST_F(SignInScreenQtTest, AFormOutlivingItsWindowRendersOnWithoutWidgets) {
  QPointer<QWidget> google = widgetOf("google");
  ASSERT_TRUE(google);
  // Closing and dropping the window destroys its widgets; the QPointer turns null once its widget
  // is deleted.
  window->close();
  window.reset();
  runFor(0.1);
  EXPECT_TRUE(google.isNull()) << "the widgets went with the native window";
  // setPhase still sees a new render after the window is gone: the renderer has no widget for the
  // node, yet the busy tree holds the cancel button.
  setPhase(1);
  EXPECT_FALSE(renderer->widgetFor(keyed("google")->identity()));
  EXPECT_TRUE(host->find(forms::NodeKind::button, "Cancel sign-in")) << "the form itself goes on";
}

}  // namespace
}  // namespace voskary::testing
